#pragma once
// Paths, and the confinement of an output file to a base directory.
//
// Paths are resolved one element at a time, each from a directory held open, and symbolic
// links are followed by reading them rather than by handing a path to the kernel. The file is
// then written through the very directory the resolution ended in, so that what was checked
// is what is written into, whatever happens to the names meanwhile, and no resolution is cut
// short by the length of a path.
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {

// Lexically shortest form: repeated separators merged, "." elements dropped, each ".." removed
// with the element before it (at the root it is dropped), no trailing separator; "" gives ".".
std::string CleanPath(std::string_view path);
// Everything before the last element, cleaned ("." when there is none).
std::string DirPath(std::string_view path);
// The last element ("." for an empty path, "/" for the root).
std::string BasePath(std::string_view path);
// Joined to the working directory when relative, then cleaned.
Result<std::string> AbsPath(std::string_view path);
// Every symbolic link in every element followed; every element must exist.
Result<std::string> EvalSymlinks(const std::string& path);

// Where an output file goes: its directory, held open, and its name in it.
struct OutputTarget {
  // The absolute path of the file, its directories link-resolved (the last element never is).
  std::string path;
  // The directory that holds the file; not open when no file can be written there, because a
  // directory on the way does not exist (or is no directory), or the path names the base
  // directory itself.
  UniqueFd dir;
  std::string name;
  int dirErrno = 0;  // why `dir` is not open

  // What writing the file fails with when `dir` is not open, as the writer would say it.
  Error WhyUnwritable() const;
};

// The output file for `outputPath` (relative paths start at the working directory), refused
// unless its link-resolved path lies inside the link-resolved `baseDir`.
Result<OutputTarget> confineOutputPath(std::string_view baseDir, std::string_view outputPath);

// The path part of confineOutputPath.
Result<std::string> validateAndResolveOutputPath(std::string_view baseDir,
                                                 std::string_view outputPath);

}  // namespace quiltmark::cli
