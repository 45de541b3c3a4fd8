#pragma once
// Writing one output file so that it is either complete or absent (file_staging.hpp): the old
// file (if any) stays untouched until the new one, made durable, takes its name in one step;
// then the directory is flushed, so that the name survives a power loss too. No partial or
// temporary file is left behind after a failure. Safe to use from several threads at once,
// also for the same target (the last one in place wins; each installs a complete file).
//
// Files are written into a directory held open, by their name in it: whatever happens to the
// path of the directory meanwhile, the file lands in the directory that was opened.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/files/file_staging.hpp"

namespace quiltmark::cli {

// Writes `data` as the file `name` of the directory open as `dirFd` (any descriptor of it,
// O_PATH included), with permission bits `mode` (the file-creation mask applies), or those of
// the file it replaces (NameFile). Refuses a name that is a symbolic link (the link and its
// target stay as they are) or a directory, and a file this process may not write.
// The error says what failed, without the path, for the caller to wrap.
Status WriteFileAtomicAt(int dirFd, std::string_view name, std::span<const uint8_t> data,
                         mode_t mode = 0644);

// The same for a path whose directory is opened as the kernel resolves it; missing
// directories are not created.
Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode = 0644);

inline Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644) {
  return WriteFileAtomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
      mode);
}

}  // namespace quiltmark::cli
