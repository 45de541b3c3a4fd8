#pragma once
// A WebP file as libwebp decodes it, for the tests of the WebP writer and of Icon::ToWebP.
#include <webp/decode.h>

#include <cstdint>
#include <vector>

namespace quiltmark::testing {

struct DecodedWebP {
  bool ok = false;
  int width = 0, height = 0;
  bool hasAlpha = false;
  int format = 0;             // WebPBitstreamFeatures::format: 1 lossy, 2 lossless
  std::vector<uint8_t> rgba;  // straight RGBA, as WebPDecodeRGBA gives it
};

inline DecodedWebP DecodeWebP(const std::vector<uint8_t>& file) {
  DecodedWebP d;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return d;
  d.hasAlpha = features.has_alpha != 0;
  d.format = features.format;
  uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &d.width, &d.height);
  if (rgba == nullptr) return d;
  d.rgba.assign(rgba, rgba + static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 4);
  WebPFree(rgba);
  d.ok = true;
  return d;
}

}  // namespace quiltmark::testing
