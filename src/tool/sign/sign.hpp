#pragma once
// The sign command: the signed form of an icon URL, for an application server to put on its
// pages, under the first key of the file that `serve --signing-keys` reads.

namespace quiltmark::cli {

class Tool;

// Adds `sign <url>` with its options --signing-keys, --exp and --expires-in.
void registerSignCommand(Tool& tool);

}  // namespace quiltmark::cli
