#pragma once
// The alpha rule of the raster files: the rasteriser's premultiplied pixels are written with
// straight alpha, each colour ⌊⌊c · 65535 / a⌋ / 256⌋, and a fully transparent pixel as
// 0, 0, 0, 0. The PNG and WebP writers share it, so that their files decode to the same pixels.
#include <array>
#include <bit>
#include <cstdint>

namespace quiltmark::renderer {

// ⌊⌊c · 65535 / a⌋ / 256⌋ as (c · kStraight[a]) >> 24, without a division, and 0 for a = 0;
// checked for every channel and alpha.
inline constexpr std::array<uint64_t, 256> kStraight = [] {
  std::array<uint64_t, 256> m{};
  for (uint64_t a = 1; a < 256; ++a) m[a] = ((uint64_t{65535} << 16) + a - 1) / a;
  return m;
}();
static_assert([] {
  for (uint32_t a = 1; a < 256; ++a) {
    for (uint32_t c = 0; c < 256; ++c) {
      if (((c * kStraight[a]) >> 24) != ((c * 65535u / a) >> 8)) return false;
    }
  }
  return true;
}());

// One pixel read as a number, its alpha in the top byte as on the little-endian machines we
// build for, made straight. A channel above its alpha (a pixel that is not premultiplied)
// keeps the low byte of its quotient instead of spilling into the next channel.
inline uint32_t StraightPixel(uint32_t px) {
  static_assert(std::endian::native == std::endian::little);
  if (px >> 24 == 255 || px == 0) return px;
  const uint64_t m = kStraight[px >> 24];
  auto channel = [&](int shift) {
    return static_cast<uint32_t>((((px >> shift) & 0xff) * m) >> 24) & 0xff;
  };
  return (px & 0xff000000u) | channel(0) | (channel(8) << 8) | (channel(16) << 16);
}

}  // namespace quiltmark::renderer
