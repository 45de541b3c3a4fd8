/*
 * Turns a requested output path into an absolute one and refuses it unless it lies under a base
 * directory. Both paths are first made absolute and cleaned as text, then links are resolved
 * through the file system, and only the resolved forms are compared. The base must exist, while
 * trailing directories of the output may still be missing. Nothing is created or opened here, and
 * no state is kept between calls.
 */
#include "cli/confine.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/syserr.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view elem = path.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A kept ".." can't be cancelled by the next one, so "a/../../b" gives "../b", while
      // "/a/../../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string DirPath(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the cut, so that "/x" gives "/" and not the "." of an empty path.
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
  std::vector<char> buf(PATH_MAX);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means only that the buffer is too small, so it doubles and tries again; any other
    // error ends the call.
    if (errno != ERANGE) return Fail(SystemError("getwd", errno));
    buf.resize(buf.size() * 2);
  }
  std::string joined = buf.data();
  joined += '/';
  joined += path;
  return CleanPath(joined);
}

Result<std::string> EvalSymlinks(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Fail(SystemError("lstat " + path, errno));
  std::string out = resolved;
  std::free(resolved);
  return out;
}

namespace {

std::string join(const std::string& dir, std::string_view rest) {
  std::string out;
  out.reserve(dir.size() + 1 + rest.size());
  out.append(dir);
  if (dir != "/") out.push_back('/');
  out.append(rest);
  return out;
}

// Compares text only, so both paths must be clean. The byte after the prefix must be a separator:
// base "/out" holds "/out/a" but not "/outer/a". The base itself counts as inside.
bool inside(const std::string& path, const std::string& base) {
  if (base == "/") return !path.empty() && path.front() == '/';
  return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                          path[base.size()] == '/');
}

}  // namespace

Result<std::string> validateAndResolveOutputPath(std::string_view baseDir,
                                                 std::string_view outputPath) {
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
  auto resolvedBase = EvalSymlinks(*absBase);
  if (!resolvedBase) {
    return Fail(Wrap("failed to resolve symlinks for base directory " + util::Quote(*absBase),
                     resolvedBase.error()));
  }
  const std::string& absBaseDir = *resolvedBase;
  std::string absOutputPath = *absOut;

  // Only directories are resolved; the last element is kept as written.
  const std::string dir = DirPath(absOutputPath);
  if (auto resolvedDir = EvalSymlinks(dir)) {
    absOutputPath = join(*resolvedDir, BasePath(absOutputPath));
  } else {
    // Part of the directory does not exist yet: resolve the deepest ancestor that does.
    std::string parentDir = dir;
    while (parentDir != "/" && parentDir != ".") {
      if (auto resolvedParent = EvalSymlinks(parentDir)) {
        // The loop stops before "/", so parentDir has no trailing slash and the extra 1 skips the
        // separator. If "/link" leads to "/data" and "/link/new" is missing, "/link/new/a" leaves
        // "new/a" and becomes "/data/new/a".
        std::string_view below = std::string_view(absOutputPath).substr(parentDir.size() + 1);
        absOutputPath = join(*resolvedParent, below);
        break;
      }
      parentDir = DirPath(parentDir);
    }
  }
  absOutputPath = CleanPath(absOutputPath);

  // Has to follow the link resolution, since a directory link under the base can lead out of it.
  if (!inside(absOutputPath, absBaseDir)) {
    return Fail(Error("invalid output path: " + util::Quote(outputPath) + " (resolved to " +
                      util::Quote(absOutputPath) + ") is outside allowed directory " +
                      util::Quote(absBaseDir)));
  }
  return absOutputPath;
}

}  // namespace quiltmark::cli
