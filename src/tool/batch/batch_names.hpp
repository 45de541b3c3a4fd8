#pragma once
// File names of batch output: a value's stem, and the choice of a distinct file for values
// whose stems coincide.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// What a batch names its files after: the value (sanitizeFilename, the default), or the
// lower-case hexadecimal SHA-1 of the value, the digest its icon comes from, so that a file's
// name (a URL, say) can be worked out from the value alone.
enum class NameBy { Value, Hash };

// "value" or "hash"; anything else fails with `invalid --name-by %q: expected "value" or
// "hash"`.
Result<NameBy> ParseNameBy(std::string_view text);

inline constexpr size_t kMaxStemBytes = 200;

// "@" becomes "_at_", every run of characters outside [a-zA-Z0-9_.-] one "_", and the result
// is cut to 200 bytes. Never empty for a non-empty value; never contains a path separator.
std::string sanitizeFilename(std::string_view value);

// Hands out one file name per distinct value, in the order the values are first seen. By
// value, a value keeps its plain name (stem + extension) unless a different value took it
// first; then its stem is followed by "-" and the leading hexadecimal digits of its SHA-1 (8,
// or more until the name is free). By hash, the name is the whole SHA-1 and the extension:
// distinct values never share one. It keeps the names given and, for each, the leading 64 bits
// of the SHA-1 of its value (not the value), so that its memory grows with the names, whatever
// the values.
class FileNamer {
 public:
  explicit FileNamer(std::string extension, NameBy by = NameBy::Value)
      : extension_(std::move(extension)), by_(by) {}

  struct Name {
    std::string file;
    bool renamed = false;  // the first time a value is given a name other than its plain one
    bool repeat = false;   // the name was given to this same value before
  };
  Name NameFor(const std::string& value);

 private:
  // The names given, each with its value's SHA-1 in part, packed: the names' bytes one after
  // another and an open-addressing table of where each starts (about 40 bytes a name).
  class Names {
   public:
    // The owner of `name`, after giving it to `owner` when it had none; and whether it had
    // none.
    std::pair<uint64_t, bool> Claim(std::string_view name, uint64_t owner);

   private:
    struct Slot {
      uint64_t owner = 0;
      uint64_t where = 0;  // (offset + 1) << 16 | length; 0 for a free slot
    };
    std::string_view nameAt(const Slot& slot) const;
    void grow();

    std::string bytes_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };

  std::string extension_;
  NameBy by_;
  Names owner_;
};

}  // namespace quiltmark::cli
