/*
 * Encodes a square image of premultiplied RGBA pixels as an 8-bit PNG in memory through libpng.
 * EncodePNG checks the size, picks RGB for a fully opaque image and RGBA otherwise, and owns the
 * buffers; writeImage sets the compression options, then converts and writes one row at a time.
 * The callbacks share one EncodeState: output bytes are appended to its vector, and a libpng error
 * stores its message there and jumps back to writeImage, which returns false so that EncodePNG can
 * free the libpng structs and return the error.
 */
#include "renderer/png_encode.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

namespace quiltmark::renderer {
namespace {

// Larger images than libpng accepts by default are refused before any row is allocated.
constexpr int64_t kMaxEncodedEdge = 1'000'000;

struct EncodeState {
  std::vector<uint8_t>* out = nullptr;
  std::string error;
  std::string warnings;
};

// libpng reports through these; errors leave by longjmp back into writeImage.
void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<EncodeState*>(png_get_error_ptr(png));
  // The copy may throw, and an exception must not unwind through libpng's C frames; a failed copy
  // leaves the text empty, which EncodePNG reports as "unknown error".
  try {
    st->error = msg != nullptr ? msg : "unknown error";
  } catch (...) {
  }
  png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp msg) {
  auto* st = static_cast<EncodeState*>(png_get_error_ptr(png));
  try {
    if (!st->warnings.empty()) st->warnings += "; ";
    st->warnings += msg != nullptr ? msg : "unknown warning";
  } catch (...) {
  }
}

void onWrite(png_structp png, png_bytep data, size_t length) {
  auto* st = static_cast<EncodeState*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    st->out->insert(st->out->end(), data, data + length);
  } catch (...) {
    ok = false;
  }
  // Raised only after the handler has ended, since png_error leaves by longjmp and must not jump
  // out of a catch block.
  if (!ok) png_error(png, "out of memory for the encoded image");
}

void onFlush(png_structp) {}

int filterFlags(PNGFilter f) {
  switch (f) {
    case PNGFilter::None:
      return PNG_FILTER_NONE;
    case PNGFilter::Sub:
      return PNG_FILTER_SUB;
    case PNGFilter::Up:
      return PNG_FILTER_UP;
    case PNGFilter::Average:
      return PNG_FILTER_AVG;
    case PNGFilter::Paeth:
      return PNG_FILTER_PAETH;
    case PNGFilter::AdaptiveFast:
      return PNG_FAST_FILTERS;
    case PNGFilter::Adaptive:
      break;
  }
  // Adaptive, and any value outside the enum, lets libpng choose among all filters for each row.
  return PNG_ALL_FILTERS;
}

// One row of premultiplied pixels as straight RGB or RGBA.
void straightRow(const uint8_t* src, int64_t width, bool opaque, uint8_t* dst) {
  for (int64_t x = 0; x < width; ++x, src += 4) {
    const uint32_t a = src[3];
    uint8_t c[3];
    if (a == 0) {
      c[0] = c[1] = c[2] = 0;
    } else if (a == 255) {
      c[0] = src[0], c[1] = src[1], c[2] = src[2];
    } else {
      // Undoes the premultiplication in 16-bit scale, then keeps the high byte: 64 at alpha 128
      // gives 64 · 65535 / 128 = 32767, and so 127. The result fits a byte because a premultiplied
      // component is at most its alpha.
      for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((src[k] * 65535u / a) >> 8);
    }
    *dst++ = c[0];
    *dst++ = c[1];
    *dst++ = c[2];
    if (!opaque) *dst++ = static_cast<uint8_t>(a);
  }
}

// Only trivially destructible objects live in this frame, so libpng's longjmp skips no
// destructor.
bool writeImage(png_structp png, png_infop info, EncodeState* st, const uint8_t* pixels,
                int64_t size, uint8_t* row, const EncodeOptions* opt, bool opaque) {
  // Must come before the calls below, as an error in any of them returns here with a nonzero
  // value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, st, onWrite, onFlush);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  png_set_compression_mem_level(png, opt->MemLevel);
  png_set_compression_window_bits(png, opt->WindowBits);
  // A negative strategy, or an IDAT size of zero or less, leaves libpng's own setting in place.
  if (opt->Strategy >= 0) png_set_compression_strategy(png, opt->Strategy);
  if (opt->IDATSize > 0) png_set_compression_buffer_size(png, opt->IDATSize);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filterFlags(opt->Filter));
  const auto edge = static_cast<png_uint_32>(size);
  png_set_IHDR(png, info, edge, edge, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int64_t y = 0; y < size; ++y) {
    straightRow(pixels + static_cast<size_t>(y) * static_cast<size_t>(size) * 4, size, opaque, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

EncodeOptions DefaultEncodeOptions() {
  EncodeOptions o;
  o.Filter = PNGFilter::AdaptiveFast;
  o.Strategy = Z_DEFAULT_STRATEGY;
  o.IDATSize = 64 * 1024;
  return o;
}

Result<std::vector<uint8_t>> EncodePNG(const uint8_t* premultiplied, int64_t size,
                                       const EncodeOptions& options) {
  if (size < 0) return Fail(Error("image size must not be negative, got " + std::to_string(size)));
  if (size > kMaxEncodedEdge) {
    return Fail(Error("image too large: " + std::to_string(size) + " x " + std::to_string(size) +
                      " pixels"));
  }
  const auto n = static_cast<size_t>(size);
  // An empty image does not count as opaque; otherwise the scan stops at the first pixel whose
  // alpha is not 255.
  bool opaque = n > 0;
  for (size_t i = 0; i < n * n && opaque; ++i) opaque = premultiplied[4 * i + 3] == 255;

  std::vector<uint8_t> out;
  std::vector<uint8_t> row(n * 4 + 1);
  EncodeState st;
  st.out = &out;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning);
  if (png == nullptr) return Fail(Error("cannot create the PNG writer"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Fail(Error("cannot create the PNG header"));
  }
  const bool ok = writeImage(png, info, &st, premultiplied, size, row.data(), &options, opaque);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    std::string msg = st.error.empty() ? "unknown error" : st.error;
    if (!st.warnings.empty()) msg += " (" + st.warnings + ")";
    return Fail(Error(std::move(msg)));
  }
  return out;
}

}  // namespace quiltmark::renderer
