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

using Staged = FileGroup::Staged;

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

struct Target {
  std::string dir;
  std::string_view base;
};

Result<Target> splitTarget(const std::string& path) {
  const auto slash = path.rfind('/');
  Target t;
  t.dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  t.base = slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
  if (t.base.empty() || t.base == "." || t.base == "..") return Fail(Error("is a directory"));
  return t;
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

// An unnamed file is given a name through its /proc/self/fd entry (naming it through the
// descriptor itself needs a privilege); without /proc only named temporary files work.
std::atomic<bool> unnamedFilesWanted{true};

bool unnamedFilesUsable() {
  static const bool usable = [] {
    struct stat st {};
    return ::stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
  }();
  return usable && unnamedFilesWanted.load(std::memory_order_relaxed);
}

std::string procPath(int fd) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
  return buf;
}

// Refuses to replace a symbolic link or a directory at the final name. A link put there
// after this check is still never followed: it is replaced like a file.
Status checkReplaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Fail(Error("refusing to write through a symbolic link"));
    if (S_ISDIR(st.st_mode)) return Fail(Error("is a directory"));
  }
  return {};
}

void abandon(Staged& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  if (!s.tmp.empty()) ::unlink(s.tmp.c_str());
  s.tmp.clear();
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

// Writes the bytes into a new file beside the target; nothing is named yet.
Result<Staged> stage(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
  auto target = splitTarget(path);
  if (!target) return Fail(target.error());
  Staged s;
  s.path = path;
  if (unnamedFilesUsable()) {
    s.fd = ::open(target->dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Not every file system makes unnamed files; those get a named temporary file instead.
    if (s.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Fail(SystemError("create temporary file", errno));
    }
  }
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    s.tmp = tempName(target->dir, target->base);
    s.fd = ::open(s.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (s.fd < 0 && errno != EEXIST) return Fail(SystemError("create temporary file", errno));
  }
  if (s.fd < 0) return Fail(SystemError("create temporary file", EEXIST));
  if (auto written = writeAll(s.fd, data); !written) {
    abandon(s);
    return Fail(written.error());
  }
  return s;
}

// Gives a durable file its final name and closes it; on failure nothing new is left.
Status publish(Staged& s) {
  if (s.tmp.empty()) {
    const std::string self = procPath(s.fd);
    // A new name is one directory operation, and linkat never replaces or follows
    // whatever is at the name already.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, s.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      abandon(s);
      return {};
    }
    if (errno != EEXIST) {
      const int err = errno;
      abandon(s);
      return Fail(SystemError("link", err));
    }
    // Replacing an existing file: name the file beside it, then rename over it.
    if (auto ok = checkReplaceable(s.path); !ok) {
      abandon(s);
      return ok;
    }
    auto target = splitTarget(s.path);
    for (int attempt = 0; attempt < 100 && s.tmp.empty(); ++attempt) {
      std::string tmp = tempName(target->dir, target->base);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        s.tmp = std::move(tmp);
      } else if (errno != EEXIST) {
        const int err = errno;
        abandon(s);
        return Fail(SystemError("link", err));
      }
    }
    if (s.tmp.empty()) {
      abandon(s);
      return Fail(SystemError("link", EEXIST));
    }
  } else if (auto ok = checkReplaceable(s.path); !ok) {
    abandon(s);
    return ok;
  }
  const int rc = ::close(s.fd);
  s.fd = -1;
  if (rc != 0) {
    const int err = errno;
    abandon(s);
    return Fail(SystemError("close", err));
  }
  // rename() replaces the final element itself: a link placed there meanwhile is replaced,
  // never followed, and a directory there makes it fail.
  if (::rename(s.tmp.c_str(), s.path.c_str()) != 0) {
    const int err = errno;
    abandon(s);
    return Fail(SystemError("rename", err));
  }
  s.tmp.clear();
  return {};
}

Status syncData(Staged& s) {
  if (::fdatasync(s.fd) != 0) {
    const int err = errno;
    abandon(s);
    return Fail(SystemError("sync", err));
  }
  return {};
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode) {
  auto staged = stage(path, data, mode);
  if (!staged) return Fail(staged.error());
  if (auto synced = syncData(*staged); !synced) return synced;
  return publish(*staged);
}

FileGroup::FileGroup(size_t capacity, std::chrono::steady_clock::duration maxDelay, Done done,
                     mode_t mode)
    : capacity_(capacity > 0 ? capacity : 1),
      maxDelay_(maxDelay),
      done_(std::move(done)),
      mode_(mode) {
  pending_.reserve(capacity_);
}

FileGroup::~FileGroup() {
  for (auto& [id, s] : pending_) abandon(s);
}

void FileGroup::Write(size_t id, const std::string& path, std::span<const uint8_t> data) {
  auto staged = stage(path, data, mode_);
  if (!staged) {
    done_(id, Fail(staged.error()));
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (pending_.empty()) oldest_ = now;
  pending_.emplace_back(id, std::move(*staged));
  if (pending_.size() >= capacity_ || now - oldest_ >= maxDelay_) Commit();
}

void FileGroup::Commit() {
  // Start the write-back of the whole group first, so that the flushes below mostly wait for
  // work already under way and the file system can commit the group's metadata together.
  for (auto& [id, s] : pending_) {
    ::sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint; fdatasync reports errors
  }
  std::vector<std::pair<size_t, Staged>> group;
  group.swap(pending_);
  pending_.reserve(capacity_);
  // Every file is durable before the first is put in place.
  std::vector<Status> synced;
  synced.reserve(group.size());
  for (auto& [id, s] : group) synced.push_back(syncData(s));
  for (size_t i = 0; i < group.size(); ++i) {
    auto& [id, s] = group[i];
    done_(id, synced[i] ? publish(s) : synced[i]);
  }
}

namespace detail {
void SetUnnamedFiles(bool on) {
  unnamedFilesWanted.store(on, std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace quiltmark::cli
