#pragma once
// PNG encoding of the renderer's premultiplied image. Internal to the renderer; the options are
// exposed so that the benchmarks can compare strategies.
#include <cstdint>
#include <string_view>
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

enum class PNGCompressor {
  // libpng and zlib at level 9, with the filter and zlib settings below.
  Libpng,
  // Our own deflate encoder (png_deflate.hpp) over the rows of Scanlines; the filter and zlib
  // settings below do not apply. libpng still writes the chunks.
  Runs,
};

struct EncodeOptions {
  PNGCompressor Compressor = PNGCompressor::Libpng;
  PNGFilter Filter = PNGFilter::Adaptive;
  // zlib strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, ...); -1 leaves libpng's own choice.
  int Strategy = -1;
  // zlib's memory level and window; -1 leaves libpng's own choice (which narrows the window
  // for small images).
  int MemLevel = -1;
  int WindowBits = -1;
  // Largest IDAT chunk (libpng's output buffer), held to the image's raw size for small
  // images; 0 is libpng's default.
  size_t IDATSize = 0;
};

// The encoder that writes the renderer's PNG files (EncodePNG with DefaultEncodeOptions), and
// the version of its bytes. Its pixels are fixed by the major version, its bytes are not: raise
// the number whenever the bytes change for any image, since entity tags name bytes by it
// (tests/library/encoder_version_test.cpp pins the digests of a few files to it).
inline constexpr std::string_view kPNGEncoderVersion = "quiltmark-png/1";

// kPNGEncoderVersion with the version of libpng, which writes the chunks around the image data:
// "quiltmark-png/1 libpng/1.6.39". A new libpng could frame the same data otherwise.
std::string_view PNGEncoderIdentity() noexcept;

// The encoding the renderer uses: our own encoder over the rows of Scanlines. On icons it gives
// files no larger than zlib level 9 with the best single filter, in a fraction of the time
// (bench_png's BM_Encode and BM_EncodeIconSet).
EncodeOptions DefaultEncodeOptions();

// A complete PNG file (IHDR, IDAT, IEND only) of a size × size premultiplied RGBA image,
// written with straight alpha: colour type 2 when every pixel is opaque, otherwise 6. The
// error's message is the encoder's own. Sizes are the renderer's, which refuses edges over
// 16,384 before any pixel is made.
Result<std::vector<uint8_t>> EncodePNG(const uint8_t* premultiplied, int64_t size,
                                       const EncodeOptions& options = DefaultEncodeOptions());

// The n × n premultiplied image as PNG scanlines for our compressor: straight pixels, RGB when
// `opaque`, each row after a filter byte of 0 (none); or of 2 (up) when rows are longer than
// `window` bytes, since a compressor that copies from at most that far back cannot reach the
// row above, while the differences from it leave the runs of a picture in place. `rows` gets
// one byte more than the scanlines.
void Scanlines(const uint8_t* premultiplied, size_t n, bool opaque, size_t window,
               std::vector<uint8_t>& rows);

}  // namespace quiltmark::renderer
