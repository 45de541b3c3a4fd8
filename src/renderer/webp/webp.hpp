#pragma once
// The WebP writer: the PNG renderer's recording, rasterised by the same rasteriser into the
// picture libwebp encodes, lossless (the pixels of the PNG file, exactly) or lossy.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "renderer/png/png.hpp"

namespace quiltmark::renderer {

// libwebp's effort for a lossless file: its method (0 to 6) and its quality (0 to 100, in
// lossless mode how hard it searches, not what it keeps).
struct LosslessEffort {
  int Method = 4;
  float Quality = 75;
};

// The effort chosen for an icon of `size` pixels (webp.cpp gives the measurements).
LosslessEffort ChosenLosslessEffort(int64_t size);

struct WebPEncoding {
  // 0 for a lossless file, or the quality of a lossy one, 1 to 100.
  int LossyQuality = 0;
  // The lossless effort; unset, the chosen one for the size. For the benchmarks.
  std::optional<LosslessEffort> Effort;
};

// The WebP file of the recorded icon at its size. Sizes over libwebp's limit of 16,383 pixels
// are refused before anything is made; a quality outside 0 to 100 and the encoder's failures
// (out of memory among them) are errors, and no bytes come back with them.
Result<std::vector<uint8_t>> EncodeWebP(const PNGRenderer& recorded,
                                        const WebPEncoding& encoding = {});

// The version of the settings this writer gives libwebp (effort, exactness): raise it whenever
// they change, since the bytes follow them.
inline constexpr std::string_view kWebPWriterVersion = "quiltmark-webp/1";

// kWebPWriterVersion with the libwebp linked: "quiltmark-webp/1 libwebp/1.2.4". A lossless file
// keeps its pixels across versions of libwebp, but not always its bytes.
std::string_view WebPEncoderIdentity() noexcept;

}  // namespace quiltmark::renderer
