#pragma once
// PNG encoding of the renderer's premultiplied image through libpng. Internal to the renderer;
// the options are exposed so that the benchmarks can compare strategies.
#include <cstdint>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark::renderer {

enum class PNGFilter {
  None,
  Sub,
  Up,
  Average,
  Paeth,
  Adaptive,      // libpng picks one of all five filters per row
  AdaptiveFast,  // libpng picks None, Sub or Up per row
};

struct EncodeOptions {
  PNGFilter Filter = PNGFilter::Adaptive;
  // zlib strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, ...); -1 leaves libpng's own choice.
  int Strategy = -1;
  int MemLevel = 8;
  int WindowBits = 15;
  // Room of libpng's output buffer, which is also the largest IDAT chunk; 0 is libpng's default.
  size_t IDATSize = 0;
};

// The encoding the renderer uses: libpng's per-row choice among None, Sub and Up with zlib's
// default strategy and 64 KiB IDAT chunks. On icons it gives smaller files than libpng's
// default (all five filters, filtered strategy, 8 KiB chunks) in less time (bench_png).
EncodeOptions DefaultEncodeOptions();

// A complete PNG file (IHDR, IDAT, IEND only) of a size × size premultiplied RGBA image,
// written with straight alpha at zlib level 9: colour type 2 when every pixel is opaque,
// otherwise 6. The error's message is the encoder's own.
Result<std::vector<uint8_t>> EncodePNG(const uint8_t* premultiplied, int64_t size,
                                       const EncodeOptions& options = DefaultEncodeOptions());

}  // namespace quiltmark::renderer
