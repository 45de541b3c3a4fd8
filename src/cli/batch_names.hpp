#pragma once
// File names of batch output: a value's stem, and the choice of a distinct file for values
// whose stems coincide.

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quiltmark::cli {

inline constexpr size_t kMaxStemBytes = 200;

// "@" becomes "_at_", every run of characters outside [a-zA-Z0-9_.-] one "_", and the result
// is cut to 200 bytes. Never empty for a non-empty value; never contains a path separator.
std::string sanitizeFilename(std::string_view value);

// Hands out one file name per distinct value, in the order the values are first seen. A value
// keeps its plain name (stem + extension) unless a different value took it first; then its
// stem is followed by "-" and the leading hexadecimal digits of its SHA-1 (8, or more until
// the name is free).
class FileNamer {
 public:
  explicit FileNamer(std::string extension) : extension_(std::move(extension)) {}

  struct Name {
    std::string file;
    bool renamed = false;  // the first time a value is given a name other than its plain one
  };
  Name NameFor(const std::string& value);

 private:
  std::string extension_;
  std::unordered_map<std::string, std::string> owner_;  // file name -> the value it was given to
};

}  // namespace quiltmark::cli
