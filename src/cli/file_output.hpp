#pragma once
// Writing output files so that each is either complete or absent: the bytes go to a file
// without a name (or, where the file system cannot make one, to a hidden temporary file) in
// the target's directory, are flushed to disk, and only then is the file given its final
// name, replacing an existing file in one step. The old file (if any) stays untouched until
// then, and no partial or temporary file is left behind after a failure. Safe to use from
// several threads at once, also for the same target (the last one in place wins; each
// installs a complete file).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// WriteFileAtomic for many files with one flush to disk per group instead of one per file:
// files are written at once but put in place together, after the whole group has been made
// durable. Every file of a group is held open until then, so the group size bounds the open
// descriptors. Used by one thread; each thread has its own.
class FileGroup {
 public:
  // Receives the outcome of each Write, by its id, exactly once: at once when the file could
  // not even be written, otherwise when its group is put in place.
  using Done = std::function<void(size_t id, Status)>;

  // A group is put in place when it holds `capacity` files, or at the first Write once its
  // oldest file has waited `maxDelay`, or on Commit.
  FileGroup(size_t capacity, std::chrono::steady_clock::duration maxDelay, Done done,
            mode_t mode = 0644);
  // Drops the files that were not put in place, without reporting them.
  ~FileGroup();
  FileGroup(const FileGroup&) = delete;
  FileGroup& operator=(const FileGroup&) = delete;

  void Write(size_t id, const std::string& path, std::span<const uint8_t> data);
  // Makes every pending file durable, puts each in place, and reports them in write order.
  void Commit();
  size_t Pending() const { return pending_.size(); }

  // A file written but not yet in place: open as `fd`, unnamed or under the temporary name
  // `tmp`; its final name is `path`.
  struct Staged {
    int fd = -1;
    std::string path;
    std::string tmp;
  };

 private:
  const size_t capacity_;
  const std::chrono::steady_clock::duration maxDelay_;
  const Done done_;
  const mode_t mode_;
  std::chrono::steady_clock::time_point oldest_{};
  std::vector<std::pair<size_t, Staged>> pending_;
};

namespace detail {
// Whether files start unnamed where the file system allows it (the default). Off, every file
// takes the hidden-temporary-file path, so that tests can cover it on any file system.
void SetUnnamedFiles(bool on);
}  // namespace detail

}  // namespace quiltmark::cli
