#pragma once
// What every fuzz target shares: a check that ends the run with a message (the fuzzer keeps
// the input, the replay test fails), and a reader that takes typed values from the front of
// the fuzzer's bytes and leaves the rest as text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>

namespace quiltmark::fuzz {

[[noreturn]] inline void Fail(std::string_view what,
                              std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "%s:%u: fuzz check failed: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Check(bool ok, std::string_view what,
                  std::source_location where = std::source_location::current()) {
  if (!ok) Fail(what, where);
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Left() const noexcept { return size_; }

  // Each of these reads as many bytes as it needs, or zeros once the input runs out.
  uint8_t Byte() {
    uint8_t b = 0;
    take(&b, 1);
    return b;
  }
  uint16_t U16() {
    uint16_t v = 0;
    take(&v, sizeof v);
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    take(&v, sizeof v);
    return v;
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  // Any bit pattern: NaN, infinities and subnormals included.
  double AnyDouble() {
    double d = 0;
    take(&d, sizeof d);
    return d;
  }
  // A text of at most maxLen bytes, its length given by one byte before it.
  std::string ShortText(size_t maxLen) {
    const size_t len = Byte() % (maxLen + 1);
    std::string out(reinterpret_cast<const char*>(data_), len < size_ ? len : size_);
    skip(out.size());
    return out;
  }
  // Everything not read yet.
  std::string_view Rest() {
    std::string_view out(reinterpret_cast<const char*>(data_), size_);
    skip(size_);
    return out;
  }

 private:
  void take(void* out, size_t n) {
    const size_t k = n < size_ ? n : size_;
    if (k > 0) std::memcpy(out, data_, k);
    skip(k);
  }
  void skip(size_t n) {
    data_ += n;
    size_ -= n;
  }

  const uint8_t* data_;
  size_t size_;
};

}  // namespace quiltmark::fuzz
