#pragma once
// The generator's cache key and its hit and miss counters.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quiltmark::engine {

// hash + ":" + size with one decimal, correctly rounded: sizes that print alike share a key.
// Built in place without allocating for the usual hash lengths, since a cache hit is costed
// in nanoseconds.
class CacheKey {
 public:
  CacheKey(std::string_view hash, double size) {
    char digits[400];  // room for the largest double in fixed notation
    char* end = digits;
    // Whole sizes are the common case; printing them as integers is exact and much cheaper
    // than general fixed-point formatting.
    if (size >= 0 && size < 1e15 && size == std::floor(size)) {
      end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(size)).ptr;
      *end++ = '.';
      *end++ = '0';
    } else {
      end = std::to_chars(digits, digits + sizeof digits, size, std::chars_format::fixed, 1).ptr;
    }
    const size_t n = static_cast<size_t>(end - digits);
    const size_t total = hash.size() + 1 + n;
    char* out = inline_;
    if (total > sizeof inline_) {
      heap_.resize(total);
      out = heap_.data();
    }
    std::memcpy(out, hash.data(), hash.size());
    out[hash.size()] = ':';
    std::memcpy(out + hash.size() + 1, digits, n);
    view_ = std::string_view(out, total);
  }
  CacheKey(const CacheKey&) = delete;
  CacheKey& operator=(const CacheKey&) = delete;

  std::string_view view() const { return view_; }
  std::string str() const { return std::string(view_); }

 private:
  char inline_[80];
  std::string heap_;
  std::string_view view_;
};

inline std::string cacheKey(std::string_view hash, double size) {
  return CacheKey(hash, size).str();
}

class CacheMetrics {
 public:
  void recordHit() { hits_.fetch_add(1, std::memory_order_relaxed); }
  void recordMiss() { misses_.fetch_add(1, std::memory_order_relaxed); }
  int64_t GetHits() const { return hits_.load(std::memory_order_relaxed); }
  int64_t GetMisses() const { return misses_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> hits_{0};
  std::atomic<int64_t> misses_{0};
};

}  // namespace quiltmark::engine
