#pragma once
// The hash of the cache's key texts, shared by the cache's index and the call merger's shards.
// Keys are a hexadecimal hash with a size, some 46 characters: they are mixed eight bytes at a
// time, which costs a fraction of the standard byte-wise string hash. Not meant to resist
// chosen keys; nothing here is keyed by untrusted text that is not itself a digest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quiltmark::engine {

inline size_t HashText(std::string_view text) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t h = (n + 1) * kMul;
  const auto mix = [&](uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    mix(w);
  }
  if (i < n) {
    uint64_t w = 0;
    if (n >= 8) {
      std::memcpy(&w, p + n - 8, sizeof w);  // the last eight bytes, overlapping the words
    } else {
      for (size_t k = 0; k < n; ++k) w |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    mix(w);
  }
  return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace quiltmark::engine
