/*
 * Takes one file through staging, data flush, naming and directory flush, stopping at the first
 * failure; the path version first opens the parent directory.
 */
#include "tool/files/file_output.hpp"

#include <fcntl.h>

#include <cerrno>

#include "tool/files/syserr.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {

Status WriteFileAtomicAt(int dirFd, std::string_view name, std::span<const uint8_t> data,
                         mode_t mode) {
  auto staged = StageFile(dirFd, name, data, mode);
  if (!staged) return Fail(std::move(staged.error().error));
  // On failure SyncFileData and NameFile have already abandoned the staged file, so returning is
  // enough.
  if (auto synced = SyncFileData(dirFd, *staged); !synced) return ToStatus(std::move(synced));
  if (auto named = NameFile(dirFd, *staged); !named) return ToStatus(std::move(named));
  // A failure here is reported although the new file already has its name.
  return ToStatus(SyncDirectory(dirFd));
}

Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
  const auto slash = path.rfind('/');
  // "/b" splits into "/" and "b", "b" into "." and "b"; "a/" leaves an empty name, refused below.
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Fail(Error("is a directory"));
  // O_PATH needs no read permission on the directory; SyncDirectory reopens it to flush.
  UniqueFd dirFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return Fail(SystemError("create temporary file", errno));
  return WriteFileAtomicAt(dirFd.get(), name, data, mode);
}

}  // namespace quiltmark::cli
