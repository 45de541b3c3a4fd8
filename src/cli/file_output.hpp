#pragma once
// Writing an output file so that it is either complete or absent: the bytes go to a fresh
// temporary file in the target's directory, are flushed to disk, and the temporary file is
// renamed over the target. The old file (if any) stays untouched until the rename, and no
// partial file is ever left behind. Safe to call from several threads at once, also for the
// same target (the last rename wins; each rename installs a complete file).
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// Writes `data` to `path` with permission bits `mode` (the file-creation mask applies).
// Refuses a final path element that is a symbolic link (the link and its target stay as they
// are) or a directory; missing directories are not created. The error says what failed,
// without the path, for the caller to wrap.
Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode = 0644);

inline Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644) {
  return WriteFileAtomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
      mode);
}

}  // namespace quiltmark::cli
