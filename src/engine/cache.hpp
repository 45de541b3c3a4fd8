#pragma once
// The generator's cache key and its hit and miss counters.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace quiltmark::engine {

// hash + ":" + size with one decimal, correctly rounded: sizes that print alike share a key.
inline std::string cacheKey(std::string_view hash, double size) {
  char digits[400];  // room for the largest double in fixed notation
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, size, std::chars_format::fixed, 1);
  std::string key;
  key.reserve(hash.size() + 1 + static_cast<size_t>(end - digits));
  key.append(hash);
  key.push_back(':');
  key.append(digits, end);
  return key;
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
