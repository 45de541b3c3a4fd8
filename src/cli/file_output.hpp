#pragma once
// Writing output files so that each is either complete or absent: the bytes go to a file
// without a name (or, where the file system cannot make one, to a hidden temporary file) in
// the target's directory, are flushed to disk, and only then is the file given its final
// name, replacing an existing file in one step; then the directory itself is flushed, so that
// the name survives a power loss too. The old file (if any) stays untouched until then, and no
// partial or temporary file is left behind after a failure. Safe to use from several threads
// at once, also for the same target (the last one in place wins; each installs a complete
// file).
//
// Files are written into a directory held open, by their name in it: whatever happens to the
// path of the directory meanwhile, the file lands in the directory that was opened.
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

// Writes `data` as the file `name` of the directory open as `dirFd` (any descriptor of it,
// O_PATH included), with permission bits `mode` (the file-creation mask applies). Refuses a
// name that is a symbolic link (the link and its target stay as they are) or a directory.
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

// Whether a write failed because the file system takes no more files: it is full, the quota
// is used up, or it is read-only.
bool NoRoomForFiles(int errnum);

// Removes the hidden temporary files of this writer's naming that a writer now gone left in
// the directory (one killed between writing a replacement and putting it in place). A writer
// counts as gone when no process has its id, or it had the id this process has now; so call
// it before this process writes into the directory. Gives the number of files removed.
size_t RemoveStaleTemporaries(int dirFd);

// WriteFileAtomicAt for many files of one directory with one flush to disk per group instead
// of one per file: files are written at once but put in place together, after the whole group
// has been made durable, and the directory is flushed once per group before any of them is
// reported. Every file of a group is held open until then, so the group size bounds the open
// descriptors. Used by one thread; each thread has its own.
class FileGroup {
 public:
  // Receives the outcome of each Write, by its id, exactly once: at once when the file could
  // not even be written, otherwise when its group is put in place. `errnum` is the system's
  // reason for a failure (0 on success, or when the system gave none).
  using Done = std::function<void(size_t id, Status, int errnum)>;

  // Files go into the directory open as `dirFd` (opened for reading, so that it can be
  // flushed; it must outlive the group). A group is put in place when it holds `capacity`
  // files, or at the first Write once its oldest file has waited `maxDelay`, or on Commit.
  FileGroup(int dirFd, size_t capacity, std::chrono::steady_clock::duration maxDelay, Done done,
            mode_t mode = 0644);
  // Drops the files that were not put in place, without reporting them.
  ~FileGroup();
  FileGroup(const FileGroup&) = delete;
  FileGroup& operator=(const FileGroup&) = delete;

  // `name` is one path element.
  void Write(size_t id, std::string_view name, std::span<const uint8_t> data);
  // Makes every pending file durable, puts each in place, flushes the directory, and reports
  // them in write order.
  void Commit();
  size_t Pending() const { return pending_.size(); }

  // A file written but not yet in place: open as `fd`, unnamed or under the temporary name
  // `tmp`; its final name is `name`.
  struct Staged {
    int fd = -1;
    std::string name;
    std::string tmp;
  };

 private:
  const int dirFd_;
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
