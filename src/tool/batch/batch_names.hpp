#pragma once
// File names of batch output: a value's stem, and the choice of a distinct file for values
// whose stems coincide.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hash.hpp"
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
// distinct values never share one. Values are told apart by their whole SHA-1 digest, the
// digest their icon comes from. It keeps the names given and, for each, that digest of its
// value (not the value), so that its memory grows with the names, whatever the values.
class FileNamer {
 public:
  // The lower-case hexadecimal digest (40 digits) a value is known by; tests give another.
  using Digest = std::string (*)(std::string_view value);

  explicit FileNamer(std::string extension, NameBy by = NameBy::Value,
                     Digest digest = &util::ComputeHash)
      : extension_(std::move(extension)), by_(by), digest_(digest) {}

  struct Name {
    std::string file;
    bool renamed = false;  // the first time a value is given a name other than its plain one
    bool repeat = false;   // the name was given to this same value before
  };
  Name NameFor(const std::string& value);

 private:
  // A value, as its digest's 20 bytes.
  struct Owner {
    char digest[20] = {};
  };

  // The names given, each with its owner's digest, packed: the names' bytes one after another,
  // each followed by its owner's 20 bytes, in blocks of a fixed size that are never moved (a
  // single growing buffer would, for a moment, be held twice over), and an open-addressing
  // table of where each starts (about 50 bytes a name).
  class Names {
   public:
    // Gives `name` to `owner` when it had no owner; says whether `owner` is its owner now,
    // and whether it had none.
    std::pair<bool, bool> Claim(std::string_view name, const Owner& owner);

   private:
    // (offset + 1) << 16 | length; 0 for a free slot.
    using Slot = uint64_t;
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    const char* bytesAt(Slot slot) const;
    std::string_view nameAt(Slot slot) const;
    bool ownedBy(Slot slot, const Owner& owner) const;
    void grow();

    std::vector<std::string> blocks_;  // each of kBlockBytes capacity; offsets run across them
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };

  std::string extension_;
  NameBy by_;
  Digest digest_;
  Names owner_;
};

}  // namespace quiltmark::cli
