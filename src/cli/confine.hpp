#pragma once
// Paths and the confinement of an output file to a base directory.
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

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

// The absolute path to write for `outputPath`, whose directories are link-resolved (the last
// element never is), refused unless it lies inside the link-resolved `baseDir`.
Result<std::string> validateAndResolveOutputPath(std::string_view baseDir,
                                                 std::string_view outputPath);

}  // namespace quiltmark::cli
