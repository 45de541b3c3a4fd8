#pragma once
// The serve command: icons on demand over HTTP (see serve_server.hpp for the server and
// serve_handler.hpp for what it answers).

namespace quiltmark::cli {

class Tool;

// Adds `serve` with its options --listen, --threads, --max-size, --access-log and the limits.
void registerServeCommand(Tool& tool);

}  // namespace quiltmark::cli
