#include "cli/file_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "cli/syserr.hpp"

namespace quiltmark::cli {
namespace {

// Keeps temporary names within the usual 255-byte limit of one path element.
constexpr std::size_t kMaxStemInTempName = 100;

std::atomic<uint64_t> tempCounter{0};

uint64_t processSalt() {
  static const uint64_t salt = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  return salt;
}

// A name no other writer uses: the process id tells processes apart, the counter threads
// and calls of one process, and the salt a process that reuses an earlier one's id.
std::string tempName(const std::string& dir, std::string_view base) {
  char suffix[80];
  uint64_t n = tempCounter.fetch_add(1, std::memory_order_relaxed);
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%llu-%08llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(n),
                static_cast<unsigned long long>((processSalt() ^ (n * 0x9e3779b97f4a7c15ULL)) &
                                                0xffffffffULL));
  std::string name = dir;
  name.append("/.").append(base.substr(0, kMaxStemInTempName)).append(suffix);
  return name;
}

Status writeAll(int fd, std::span<const uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string_view base = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return Fail(Error("is a directory"));

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Fail(Error("refusing to write through a symbolic link"));
    if (S_ISDIR(st.st_mode)) return Fail(Error("is a directory"));
  }

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName(dir, base);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return Fail(SystemError("create temporary file", errno));
  }
  if (fd < 0) return Fail(SystemError("create temporary file", EEXIST));

  auto abandon = [&](Error err) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(std::move(err));
  };

  if (auto st2 = writeAll(fd, data); !st2) return abandon(st2.error());
  if (::fsync(fd) != 0) return abandon(SystemError("sync", errno));
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return abandon(SystemError("close", errno));
  // rename() replaces the final element itself: a link placed there meanwhile is replaced,
  // never followed, and a directory there makes it fail.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(SystemError("rename", errno));
  return {};
}

}  // namespace quiltmark::cli
