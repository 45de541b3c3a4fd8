#include "tool/files/confine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <vector>

#include "base/quote.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {

std::string CleanPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // Unlike lexically_normal, no trailing separator and "." for nothing; a path of separators
  // alone, which lexically_normal keeps whole ("//", "///"), is the root.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string DirPath(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return CleanPath(path.substr(0, slash + 1));
}

std::string BasePath(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Result<std::string> AbsPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return Fail(SystemError("getwd", ec.value()));
  return CleanPath((cwd / path).string());
}

namespace {

// As many links as the kernel follows in one resolution.
constexpr int kMaxLinks = 40;

std::string join(const std::string& dir, std::string_view rest) {
  std::string out;
  out.reserve(dir.size() + 1 + rest.size());
  out.append(dir);
  if (dir != "/") out.push_back('/');
  out.append(rest);
  return out;
}

bool inside(const std::string& path, const std::string& base) {
  if (base == "/") return !path.empty() && path.front() == '/';
  return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                          path[base.size()] == '/');
}

std::deque<std::string> elementsOf(std::string_view path) {
  std::deque<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) out.emplace_back(path.substr(start, i - start));
  }
  return out;
}

// The target of the link open as `fd` (O_PATH), or an errno.
int readLink(int fd, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<std::size_t>(n));
      // An empty link leads nowhere, as the kernel sees it.
      return target.empty() ? ENOENT : 0;
    }
    buf.resize(buf.size() * 2);
  }
}

// The chain of directories from the root to where a resolution stands. Each is held open and
// was opened from the one before it, so the chain is what the names led to at that moment,
// and a later swap of a name for a link cannot change where it leads.
class DirWalk {
 public:
  struct Dir {
    std::string name;  // "" for the root
    UniqueFd fd;       // O_PATH
    dev_t dev = 0;
    ino_t ino = 0;
  };

  // Starts at the root; false when even that cannot be opened (errno set).
  bool Start() {
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root || ::fstat(root.get(), &st) != 0) return false;
    dirs_.clear();
    dirs_.push_back(Dir{"", std::move(root), st.st_dev, st.st_ino});
    return true;
  }

  // Goes through every element of `path` (from the root when absolute), following links. On
  // success gives 0; otherwise the errno of the element that stopped it, with that element and
  // those after it in `rest`.
  int Follow(std::string_view path, std::string& rest) {
    std::deque<std::string> todo = elementsOf(path);
    if (path.starts_with('/')) backToRoot();
    int links = 0;
    while (!todo.empty()) {
      std::string elem = std::move(todo.front());
      todo.pop_front();
      if (elem == ".") continue;
      if (elem == "..") {
        if (dirs_.size() > 1) dirs_.pop_back();
        continue;
      }
      const int err = step(elem, todo, links);
      if (err == 0) continue;
      todo.push_front(std::move(elem));
      rest.clear();
      for (const auto& e : todo) {
        if (!rest.empty()) rest.push_back('/');
        rest.append(e);
      }
      return err;
    }
    return 0;
  }

  std::string Path() const {
    if (dirs_.size() == 1) return "/";
    std::string out;
    for (std::size_t i = 1; i < dirs_.size(); ++i) out.append("/").append(dirs_[i].name);
    return out;
  }

  std::size_t Depth() const { return dirs_.size(); }
  const Dir& At(std::size_t i) const { return dirs_[i]; }
  UniqueFd TakeTop() { return std::move(dirs_.back().fd); }

 private:
  void backToRoot() { dirs_.erase(dirs_.begin() + 1, dirs_.end()); }

  // One element: a directory is entered, a link's target is put before the elements still to go.
  int step(const std::string& elem, std::deque<std::string>& todo, int& links) {
    // The kernel takes a name up to its first zero byte: "..\0" would open the parent while
    // the walk counts a step down. No file has such a name.
    if (elem.find('\0') != std::string::npos) return EINVAL;
    UniqueFd fd(::openat(dirs_.back().fd.get(), elem.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      dirs_.push_back(Dir{elem, std::move(fd), st.st_dev, st.st_ino});
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) return ENOTDIR;
    if (++links > kMaxLinks) return ELOOP;
    std::string target;
    if (const int err = readLink(fd.get(), target); err != 0) return err;
    if (target.front() == '/') backToRoot();
    std::deque<std::string> more = elementsOf(target);
    todo.insert(todo.begin(), more.begin(), more.end());
    return 0;
  }

  std::vector<Dir> dirs_;
};

// Walks `absPath` whole; gives the errno that stopped it, or 0.
int walkWhole(DirWalk& walk, const std::string& absPath) {
  if (!walk.Start()) return errno;
  std::string rest;
  return walk.Follow(absPath, rest);
}

Error outsideError(std::string_view outputPath, const std::string& resolved,
                   const std::string& base) {
  return Error("invalid output path: " + util::Quote(outputPath) + " (resolved to " +
               util::Quote(resolved) + ") is outside allowed directory " + util::Quote(base));
}

}  // namespace

Result<std::string> EvalSymlinks(const std::string& path) {
  auto abs = AbsPath(path);
  if (!abs) return Fail(abs.error());
  DirWalk walk;
  std::string rest;
  const int err = walk.Start() ? walk.Follow(*abs, rest) : errno;
  // The walk holds only directories; a last element that exists as anything else (a file,
  // a device) ends the path there.
  if (err == ENOTDIR && rest.find('/') == std::string::npos) return join(walk.Path(), rest);
  if (err != 0) return Fail(SystemError("lstat " + path, err));
  return walk.Path();
}

Error OutputTarget::WhyUnwritable() const {
  if (dirErrno == EISDIR) return Error("is a directory");
  return SystemError("create temporary file", dirErrno);
}

Result<OutputTarget> confineOutputPath(std::string_view baseDir, std::string_view outputPath) {
  auto absBase = AbsPath(baseDir);
  if (!absBase) {
    return Fail(Wrap("failed to get absolute path for base directory " + util::Quote(baseDir),
                     absBase.error()));
  }
  auto absOut = AbsPath(outputPath);
  if (!absOut) {
    return Fail(Wrap("failed to get absolute path for output file " + util::Quote(outputPath),
                     absOut.error()));
  }
  DirWalk base;
  if (const int err = walkWhole(base, *absBase); err != 0) {
    return Fail(Wrap("failed to resolve symlinks for base directory " + util::Quote(*absBase),
                     SystemError("lstat " + *absBase, err)));
  }
  const std::string absBaseDir = base.Path();

  // Only directories are resolved; the last element is kept as written. A directory that does
  // not exist ends the resolution, and the elements from it on are taken as they are.
  OutputTarget target;
  target.name = BasePath(*absOut);
  DirWalk out;
  std::string dir;
  if (!out.Start()) {
    target.dirErrno = errno;
    dir = DirPath(*absOut);
  } else {
    std::string rest;
    target.dirErrno = out.Follow(DirPath(*absOut), rest);
    dir = out.Path();
    if (target.dirErrno != 0) dir = CleanPath(join(dir, rest));
  }
  target.path = CleanPath(join(dir, target.name));

  if (!inside(target.path, absBaseDir)) {
    return Fail(outsideError(outputPath, target.path, absBaseDir));
  }
  if (target.dirErrno != 0) return target;
  if (target.name.find('\0') != std::string::npos) {
    target.dirErrno = EINVAL;  // as above: it would be written under another name
    return target;
  }
  if (target.path == absBaseDir) {
    // The base directory itself: its parent may lie outside, so nothing is opened there.
    target.dirErrno = EISDIR;
    return target;
  }
  // The names say inside; the directories held must agree, or a name changed under us.
  const std::size_t baseDepth = base.Depth();
  const auto& want = base.At(baseDepth - 1);
  if (out.Depth() < baseDepth || out.At(baseDepth - 1).dev != want.dev ||
      out.At(baseDepth - 1).ino != want.ino) {
    return Fail(outsideError(outputPath, target.path, absBaseDir));
  }
  target.dir = out.TakeTop();
  return target;
}

Result<std::string> validateAndResolveOutputPath(std::string_view baseDir,
                                                 std::string_view outputPath) {
  auto target = confineOutputPath(baseDir, outputPath);
  if (!target) return Fail(target.error());
  return std::move(target->path);
}

}  // namespace quiltmark::cli
