#include "tool/files/file_staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "tool/files/syserr.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

std::unexpected<WriteFailure> sysFail(std::string_view what, int err) {
  return std::unexpected(WriteFailure{SystemError(what, err), err});
}
std::unexpected<WriteFailure> plainFail(std::string message, int err) {
  return std::unexpected(WriteFailure{Error(std::move(message)), err});
}
std::unexpected<WriteFailure> createFail(int err) {
  return std::unexpected(WriteFailure{SystemError("create temporary file", err), err, true});
}

// Keeps temporary names within the usual 255-byte limit of one path element.
constexpr std::size_t kMaxStemInTempName = 100;
constexpr std::string_view kTempMark = ".tmp-";

std::atomic<uint64_t> tempCounter{0};

uint64_t processSalt() {
  static const uint64_t salt = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  return salt;
}

// A name no other writer uses: "." + the name's start + ".tmp-PID-N-SALT". The process id
// tells processes apart, the counter threads and calls of one process, and the salt processes
// with one id (a reused id, or one of another PID namespace). None of it tells whether the
// writer is still at work: its lock on the file does (RemoveStaleTemporaries).
std::string tempName(std::string_view name) {
  char suffix[80];
  uint64_t n = tempCounter.fetch_add(1, std::memory_order_relaxed);
  std::snprintf(suffix, sizeof suffix, "%ld-%llu-%08llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(n),
                static_cast<unsigned long long>((processSalt() ^ (n * 0x9e3779b97f4a7c15ULL)) &
                                                0xffffffffULL));
  std::string out = ".";
  out.append(name.substr(0, kMaxStemInTempName)).append(kTempMark).append(suffix);
  return out;
}

// Whether `name` is exactly one of tempName's names.
bool isTempName(std::string_view name) {
  if (!name.starts_with('.')) return false;
  const auto mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2 || mark - 1 > kMaxStemInTempName) return false;
  std::string_view rest = name.substr(mark + kTempMark.size());
  // A number (at most 20 digits, as many as a 64-bit one has) and the "-" after it.
  auto number = [&rest] {
    std::size_t i = 0;
    while (i < rest.size() && i <= 20 && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == 0 || i > 20 || i == rest.size() || rest[i] != '-') return false;
    rest.remove_prefix(i + 1);
    return true;
  };
  if (!number() || !number() || rest.size() != 8) return false;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary file `name` when nothing shows that a writer still wants it: it is a
// regular file of this process's user, and its lock is free at once (a writer holds it from
// the moment the file has that name until it has another or none). A file of any other kind
// is passed over before it is opened, and opening never waits (O_NONBLOCK).
bool removeIfStale(int dirFd, const char* name) {
  struct stat seen {};
  if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      seen.st_uid != ::geteuid()) {
    return false;
  }
  constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | kOpen));
  // A temporary file that took the mode of the file it replaces may be write-only.
  if (!fd && errno == EACCES) fd = UniqueFd(::openat(dirFd, name, O_WRONLY | kOpen));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !sameFile(opened, seen) ||
      !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
    return false;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a writer is at work on it
  // Meanwhile its writer may have given it its final name, and the name may be another file's.
  struct stat now {};
  if (::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened)) {
    return false;
  }
  return ::unlinkat(dirFd, name, 0) == 0;
}

// An unnamed file is given a name through its descriptor or, where the system does not allow
// that, its /proc/self/fd entry; without /proc only named temporary files are used.
std::atomic<bool> unnamedFilesWanted{true};

bool procUsable() {
  static const bool usable = [] {
    struct stat st {};
    return ::stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
  }();
  return usable;
}

bool unnamedFilesUsable() {
  return procUsable() && unnamedFilesWanted.load(std::memory_order_relaxed);
}

std::string procPath(int fd) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "/proc/self/fd/%d", fd);
  return buf;
}

// Whether the system lets this process name its unnamed files through the descriptor itself
// (Linux 6.10 and later do for files the process opened; earlier ones need a privilege and
// say ENOENT). Until it is known not to, that is tried first: it saves walking a /proc path.
std::atomic<bool> linkThroughDescriptor{true};

// Links the unnamed file open as `fd` as `name` in the directory; like linkat, 0 or -1 with
// errno set.
int linkUnnamed(int fd, int dirFd, const char* name) {
  if (linkThroughDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  const std::string self = procPath(fd);
  const int rc = ::linkat(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
  // A missing directory says ENOENT both ways; only a link that works this way tells.
  if (rc == 0) linkThroughDescriptor.store(false, std::memory_order_relaxed);
  return rc;
}

WriteStep<> checkName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name == "/") {
    return plainFail("is a directory", EISDIR);
  }
  if (name.find('/') != std::string_view::npos) return plainFail("invalid file name", EINVAL);
  return {};
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the new file open as `fd` the access ACL of the file `name` of the directory, or takes
// away the one the directory's default ACL gave it where that file has none; says whether an
// ACL was given (it then sets the permission bits too). The old file's ACL is read through
// /proc, since nothing else reads it by directory and name without opening the file; without
// /proc, or on a file system without ACLs, nothing is done.
WriteStep<bool> keepAcl(int fd, int dirFd, const std::string& name) {
  if (!procUsable()) return false;
  const std::string old = procPath(dirFd) + "/" + name;
  char small[1024];  // room for 127 entries, far more than most ACLs have
  std::vector<char> large;
  const char* acl = small;
  ssize_t n = ::lgetxattr(old.c_str(), kAccessAcl, small, sizeof small);
  if (n < 0 && errno == ERANGE) {
    n = ::lgetxattr(old.c_str(), kAccessAcl, nullptr, 0);
    if (n > 0) {
      large.resize(static_cast<std::size_t>(n));
      n = ::lgetxattr(old.c_str(), kAccessAcl, large.data(), large.size());
      acl = large.data();
    }
  }
  if (n >= 0) {
    if (::fsetxattr(fd, kAccessAcl, acl, static_cast<std::size_t>(n), 0) != 0) {
      return sysFail("set ACL", errno);
    }
    return true;
  }
  if (errno == ENODATA && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA &&
      errno != EOPNOTSUPP) {
    return sysFail("remove ACL", errno);
  }
  return false;
}

// Gives the new file open as `fd` what writing into the existing file `name` (`old`) in place
// would have kept: its access ACL and permission bits (set-id bits aside, which such a write
// drops) and, where this process may give them, its owner and group.
WriteStep<> keepProtections(int fd, int dirFd, const std::string& name, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return sysFail("stat", errno);
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged writer may give the file away; any writer may give it a group it
    // belongs to. Otherwise the file stays the writer's, as a new file would be.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  const auto acl = keepAcl(fd, dirFd, name);
  if (!acl) return std::unexpected(acl.error());
  const mode_t bits = old.st_mode & 0777;
  if (!*acl && (now.st_mode & 07777) != bits && ::fchmod(fd, bits) != 0) {
    return sysFail("chmod", errno);
  }
  return {};
}

// Before the new file takes the place of whatever is at its name. A symbolic link or a
// directory there is refused; a link put there after this check is still never followed: it
// is replaced like a file. A regular file is replaced only where this process could open it
// for writing, and the refusal says what that open would; then the new file keeps its
// protections. Other files (a pipe, a device) are replaced as they are.
WriteStep<> takeOver(int dirFd, StagedFile& s) {
  struct stat old {};
  if (::fstatat(dirFd, s.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISLNK(old.st_mode)) return plainFail("refusing to write through a symbolic link", 0);
  if (S_ISDIR(old.st_mode)) return plainFail("is a directory", EISDIR);
  if (!S_ISREG(old.st_mode)) return {};
  // As open(O_WRONLY) would judge it: mode, ACL, read-only or immutable file, for the
  // effective ids. Gone meanwhile, there is nothing to keep.
  if (::faccessat(dirFd, s.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return sysFail("open", errno);
  }
  return keepProtections(s.fd, dirFd, s.name, old);
}

WriteStep<> writeAll(int fd, std::span<const uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysFail("write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Locks a named temporary file that was just made, for as long as it is open. Until the lock
// is taken a cleanup may take the file for a dead writer's: then the lock is not free, or the
// file has lost its name by the time it is.
bool lockNewTemporary(int fd) {
  struct stat st {};
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

template <class T>
std::unexpected<WriteFailure> abandonWith(int dirFd, StagedFile& s, WriteStep<T> failed) {
  AbandonFile(dirFd, s);
  return std::unexpected(std::move(failed.error()));
}

}  // namespace

Status ToStatus(WriteStep<> step) {
  if (!step) return Fail(std::move(step.error().error));
  return {};
}

void AbandonFile(int dirFd, StagedFile& s) {
  // The name goes while the file is still locked, so that no cleanup meanwhile takes it up.
  if (!s.tmp.empty()) ::unlinkat(dirFd, s.tmp.c_str(), 0);
  s.tmp.clear();
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

// Writes the bytes into a new file in the directory; nothing is named yet.
WriteStep<StagedFile> StageFile(int dirFd, std::string_view name, std::span<const uint8_t> data,
                                mode_t mode) {
  if (auto ok = checkName(name); !ok) return std::unexpected(std::move(ok.error()));
  StagedFile s;
  s.name = std::string(name);
  if (unnamedFilesUsable()) {
    s.fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Not every file system makes unnamed files; those get a named temporary file instead.
    if (s.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return createFail(errno);
    }
  }
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    s.tmp = tempName(name);
    s.fd =
        ::openat(dirFd, s.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (s.fd < 0 && errno != EEXIST) {
      const int err = errno;
      s.tmp.clear();
      return createFail(err);
    }
    if (s.fd >= 0 && !lockNewTemporary(s.fd)) {
      // A cleanup took the file for a dead writer's before it was locked; another name.
      ::close(s.fd);
      s.fd = -1;
    }
  }
  if (s.fd < 0) {
    s.tmp.clear();
    return createFail(EEXIST);
  }
  if (auto written = writeAll(s.fd, data); !written) {
    AbandonFile(dirFd, s);
    return std::unexpected(std::move(written.error()));
  }
  return s;
}

// Gives a durable file its final name and closes it; on failure nothing new is left.
WriteStep<> NameFile(int dirFd, StagedFile& s) {
  if (s.tmp.empty()) {
    // A new name is one directory operation, and linkat never replaces or follows
    // whatever is at the name already.
    if (linkUnnamed(s.fd, dirFd, s.name.c_str()) == 0) {
      AbandonFile(dirFd, s);
      return {};
    }
    if (errno != EEXIST) return abandonWith(dirFd, s, WriteStep<>(sysFail("link", errno)));
    // Replacing an existing file: name the file beside it, then rename over it. No one else
    // can reach the file yet, so its lock is taken at once.
    if (auto ok = takeOver(dirFd, s); !ok) return abandonWith(dirFd, s, ok);
    if (::flock(s.fd, LOCK_EX) != 0)
      return abandonWith(dirFd, s, WriteStep<>(sysFail("lock", errno)));
    for (int attempt = 0; attempt < 100 && s.tmp.empty(); ++attempt) {
      std::string tmp = tempName(s.name);
      if (linkUnnamed(s.fd, dirFd, tmp.c_str()) == 0) {
        s.tmp = std::move(tmp);
      } else if (errno != EEXIST) {
        return abandonWith(dirFd, s, WriteStep<>(sysFail("link", errno)));
      }
    }
    if (s.tmp.empty()) return abandonWith(dirFd, s, WriteStep<>(sysFail("link", EEXIST)));
  } else if (auto ok = takeOver(dirFd, s); !ok) {
    return abandonWith(dirFd, s, ok);
  }
  // rename replaces the final element itself: a link placed there meanwhile is replaced,
  // never followed, and a directory there makes it fail.
  if (::renameat(dirFd, s.tmp.c_str(), dirFd, s.name.c_str()) != 0) {
    return abandonWith(dirFd, s, WriteStep<>(sysFail("rename", errno)));
  }
  s.tmp.clear();
  // Closed only now, since the lock goes with the descriptor. The data was made durable
  // before the file was named, so nothing that closing could report is lost.
  ::close(s.fd);
  s.fd = -1;
  return {};
}

WriteStep<> SyncFileData(int dirFd, StagedFile& s) {
  if (::fdatasync(s.fd) != 0) return abandonWith(dirFd, s, WriteStep<>(sysFail("sync", errno)));
  return {};
}

// Flushes the directory's entries. A descriptor that cannot be flushed (O_PATH) is reopened
// for reading; a directory that may not be read, or a file system that cannot flush one, is
// left as it is.
WriteStep<> SyncDirectory(int dirFd) {
  if (::fsync(dirFd) == 0) return {};
  if (errno == EINVAL || errno == EROFS) return {};
  if (errno != EBADF) return sysFail("sync directory", errno);
  UniqueFd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return {};
  if (::fsync(readable.get()) == 0 || errno == EINVAL || errno == EROFS) return {};
  return sysFail("sync directory", errno);
}

WriteStep<> AppendToFile(StagedFile& file, std::span<const uint8_t> data) {
  return writeAll(file.fd, data);
}

WriteStep<> SyncFileSystem(int dirFd) {
  if (::syncfs(dirFd) != 0) return sysFail("sync", errno);
  return {};
}

bool TakesNoMoreFiles(const WriteFailure& failure) {
  const int err = failure.errnum;
  if (err == ENOSPC || err == EDQUOT || err == EROFS) return true;
  return failure.creating && (err == EACCES || err == EPERM);
}

size_t RemoveStaleTemporaries(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = ::fdopendir(listFd);  // closedir closes listFd
  if (dir == nullptr) {
    ::close(listFd);
    return 0;
  }
  size_t removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    if (isTempName(e->d_name) && removeIfStale(dirFd, e->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

namespace detail {
void SetUnnamedFiles(bool on) {
  unnamedFilesWanted.store(on, std::memory_order_relaxed);
}
void SetLinkThroughDescriptor(bool on) {
  linkThroughDescriptor.store(on, std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace quiltmark::cli
