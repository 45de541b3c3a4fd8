#include "renderer/png/encode/png_encode.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "renderer/png/encode/png_deflate.hpp"
#include "renderer/png/png_alpha.hpp"
#include "renderer/png/png_buffers.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quiltmark::renderer {
namespace {

// Our zlib stream goes into IDAT chunks of at most this many bytes: one chunk for any icon.
constexpr size_t kMaxIDAT = size_t{1} << 30;

struct EncodeState {
  std::vector<uint8_t>* out = nullptr;
  std::string error;
  std::string warnings;
};

// libpng reports through these; errors leave by longjmp back into the writer that called it.
void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<EncodeState*>(png_get_error_ptr(png));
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
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, st, onWrite, onFlush);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  if (opt->MemLevel >= 0) png_set_compression_mem_level(png, opt->MemLevel);
  if (opt->WindowBits >= 0) png_set_compression_window_bits(png, opt->WindowBits);
  if (opt->Strategy >= 0) png_set_compression_strategy(png, opt->Strategy);
  if (opt->IDATSize > 0) {
    const size_t raw = static_cast<size_t>(size) * (static_cast<size_t>(size) * 4 + 1);
    png_set_compression_buffer_size(png, std::max<size_t>(std::min(opt->IDATSize, raw), 8192));
  }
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

// The same file for a zlib stream made beforehand: libpng writes the signature and the header,
// and the stream as IDAT chunks.
bool writeCompressed(png_structp png, png_infop info, EncodeState* st, int64_t size, bool opaque,
                     const std::vector<uint8_t>* stream) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, st, onWrite, onFlush);
  const auto edge = static_cast<png_uint_32>(size);
  png_set_IHDR(png, info, edge, edge, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (size_t pos = 0; pos < stream->size(); pos += kMaxIDAT) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), stream->data() + pos,
                    std::min(kMaxIDAT, stream->size() - pos));
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

// Straight pixels as straightRow gives them, faster; each opaque pixel is stored as four bytes,
// of which the next pixel overwrites the last (hence the byte more).
void Scanlines(const uint8_t* pixels, size_t n, bool opaque, size_t window,
               std::vector<uint8_t>& rows) {
  const size_t stride = n * (opaque ? 3 : 4) + 1;
  rows.resize(stride * n + 1);
  for (size_t y = 0; y < n; ++y) {
    const uint8_t* src = pixels + y * n * 4;
    uint8_t* dst = rows.data() + y * stride;
    *dst++ = 0;
    if (opaque) {
      // Every alpha is 255, where premultiplied and straight colours agree.
      for (size_t x = 0; x < n; ++x, src += 4, dst += 3) std::memcpy(dst, src, 4);
      continue;
    }
    auto straight = [](const uint8_t* from, uint8_t* to) {
      uint32_t px;
      std::memcpy(&px, from, 4);
      px = StraightPixel(px);
      std::memcpy(to, &px, 4);
    };
    size_t x = 0;
#if defined(__SSE2__)
    // Four pixels at once where each is opaque or transparent black, as most of an icon is.
    for (; x + 4 <= n; x += 4, src += 16, dst += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      const __m128i opaquePixel = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), _mm_set1_epi32(255));
      const __m128i clearPixel = _mm_cmpeq_epi32(v, _mm_setzero_si128());
      if (_mm_movemask_epi8(_mm_or_si128(opaquePixel, clearPixel)) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        continue;
      }
      for (int k = 0; k < 16; k += 4) straight(src + k, dst + k);
    }
#endif
    for (; x < n; ++x, src += 4, dst += 4) straight(src, dst);
  }
  if (stride <= window) return;
  // From the last row up, so that each row is still straight when the one below subtracts it.
  for (size_t y = n; y-- > 0;) {
    uint8_t* row = rows.data() + y * stride;
    row[0] = 2;
    if (y == 0) break;
    const uint8_t* up = row - stride;
    for (size_t i = 1; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] - up[i]);
  }
}

EncodeOptions DefaultEncodeOptions() {
  EncodeOptions o;
  o.Compressor = PNGCompressor::Runs;
  o.Filter = PNGFilter::None;
  return o;
}

Result<std::vector<uint8_t>> EncodePNG(const uint8_t* premultiplied, int64_t size,
                                       const EncodeOptions& options) {
  if (size < 0) return Fail(Error("image size must not be negative, got " + std::to_string(size)));
  const auto n = static_cast<size_t>(size);
  bool opaque = n > 0;
  for (size_t i = 0; i < n * n && opaque; ++i) opaque = premultiplied[4 * i + 3] == 255;

  std::vector<uint8_t> out, row;
  PNGBuffer stream;
  stream->clear();
  if (options.Compressor == PNGCompressor::Runs) {
    const size_t bpp = opaque ? 3 : 4;
    const size_t stride = n * bpp + 1;
    {
      PNGBuffer rows;
      Scanlines(premultiplied, n, opaque, kDeflateWindow, *rows);
      DeflateScanlines(rows->data(), stride * n, stride, bpp, *stream);
    }
    out.reserve(stream->size() + 64);
  } else {
    row.resize(n * 4 + 1);
  }
  EncodeState st;
  st.out = &out;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, onError, onWarning);
  if (png == nullptr) return Fail(Error("cannot create the PNG writer"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Fail(Error("cannot create the PNG header"));
  }
  const bool ok =
      options.Compressor == PNGCompressor::Runs
          ? writeCompressed(png, info, &st, size, opaque, &*stream)
          : writeImage(png, info, &st, premultiplied, size, row.data(), &options, opaque);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    std::string msg = st.error.empty() ? "unknown error" : st.error;
    if (!st.warnings.empty()) msg += " (" + st.warnings + ")";
    return Fail(Error(std::move(msg)));
  }
  return out;
}

std::string_view PNGEncoderIdentity() noexcept {
  // The version of the libpng linked, which may be newer than the headers built against.
  static const std::string identity =
      std::string(kPNGEncoderVersion) + " libpng/" + png_get_libpng_ver(nullptr);
  return identity;
}

}  // namespace quiltmark::renderer
