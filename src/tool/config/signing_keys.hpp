#pragma once
// The file of signing keys shared by `serve`, which checks signed URLs, and `sign`, which makes
// them.
#include <string>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/signing.hpp"

namespace quiltmark::cli {

// The keys of a key file. Refused, with the file's name in the message: a file that cannot be
// opened or read, one that is not a regular file, one that its group or others may read (its
// secrets are no longer only its owner's), and text that ParseSigningKeys refuses.
Result<std::vector<SigningKey>> ReadSigningKeyFile(const std::string& path);

}  // namespace quiltmark::cli
