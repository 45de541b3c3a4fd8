#include "renderer/webp/webp.hpp"

#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "renderer/png/png_alpha.hpp"

namespace quiltmark::renderer {
namespace {

// How every message of this writer begins.
constexpr std::string_view kErrorPrefix = "quiltmark: WebP writer: ";

Error failure(std::string_view text) {
  std::string message(kErrorPrefix);
  message.append(text);
  return Error(std::move(message));
}

std::string_view encodingError(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "out of memory for the encoded image";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad image dimensions";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow";
    default:
      return "encoder error";
  }
}

// libwebp hands the file over in pieces; a piece that cannot be kept fails the encoding.
int appendPiece(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
    return 1;
  } catch (...) {
    return 0;
  }
}

// The picture's pixels, painted as premultiplied RGBA bytes, made the straight ARGB numbers
// libwebp reads (alpha, red, green, blue from the top byte down), in place.
void toStraightARGB(uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t px = StraightPixel(pixels[i]);  // A B G R from the top byte down
    pixels[i] = (px & 0xff00ff00u) | ((px >> 16) & 0xffu) | ((px & 0xffu) << 16);
  }
}

// A picture that frees itself.
struct Picture {
  Picture() { WebPPictureInit(&pic); }
  ~Picture() { WebPPictureFree(&pic); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  WebPPicture pic;
};

Result<std::vector<uint8_t>> encode(const PNGRenderer& recorded, const WebPEncoding& encoding) {
  const int64_t size = recorded.GetSize();
  if (size < 1) return Fail(failure("image size must be positive, got " + std::to_string(size)));
  if (size > WEBP_MAX_DIMENSION) {
    const std::string edge = std::to_string(size), limit = std::to_string(WEBP_MAX_DIMENSION);
    return Fail(failure("image too large: " + edge + " x " + edge +
                        " pixels exceeds WebP's limit of " + limit + " x " + limit));
  }
  if (encoding.LossyQuality < 0 || encoding.LossyQuality > 100) {
    return Fail(
        failure("quality must be between 0 and 100, got " + std::to_string(encoding.LossyQuality)));
  }

  WebPConfig config;
  if (!WebPConfigInit(&config)) return Fail(failure("libwebp's encoder does not match its header"));
  if (encoding.LossyQuality == 0) {
    const LosslessEffort effort = encoding.Effort.value_or(ChosenLosslessEffort(size));
    config.lossless = 1;
    config.method = effort.Method;
    config.quality = effort.Quality;
    // Colours under transparent pixels as they are, rather than what compresses best: the
    // decoded pixels are the PNG file's.
    config.exact = 1;
  } else {
    config.quality = static_cast<float>(encoding.LossyQuality);
  }
  if (!WebPValidateConfig(&config)) return Fail(failure("invalid encoder settings"));

  Picture picture;
  WebPPicture& pic = picture.pic;
  pic.use_argb = 1;
  pic.width = static_cast<int>(size);
  pic.height = static_cast<int>(size);
  if (!WebPPictureAlloc(&pic)) {
    const std::string edge = std::to_string(size);
    return Fail(failure("image too large: out of memory for " + edge + " x " + edge + " pixels"));
  }
  // The rasteriser paints straight into the picture, which libwebp allocated without gaps
  // between rows, so that the image is held once.
  const size_t count = static_cast<size_t>(size) * static_cast<size_t>(size);
  recorded.Rasterize(reinterpret_cast<uint8_t*>(pic.argb));
  toStraightARGB(pic.argb, count);

  std::vector<uint8_t> out;
  pic.writer = appendPiece;
  pic.custom_ptr = &out;
  if (!WebPEncode(&config, &pic)) {
    return Fail(failure("encoding failed: " + std::string(encodingError(pic.error_code))));
  }
  return out;
}

}  // namespace

// libwebp's method 1 at quality 80, for every size. Measured by bench_webp's BM_LosslessEffort
// with libwebp 1.2.4 on one core of a shared machine, over user0 … user29 (medians of three
// runs; the mean file against our PNG file of the same values):
//
//   size  method 1, quality 80   method 1, quality 75   method 4, quality 75 (libwebp's own)
//     64  0.38 ms, 0.72×         0.41 ms, 0.72×         0.41 ms, 0.72×
//    200  1.39 ms, 0.57×         1.50 ms, 0.57×         1.86 ms, 0.57×
//    512  6.1 ms,  0.45×         7.4 ms,  0.48×
//   1024  26 ms,   0.39×         28 ms,   0.42×         29–44 ms, 0.43×
//
// At 1024 px, quality 80 is the lowest that keeps files under 0.4× the PNG's, and at about the
// rate sharp makes the same icons the time cannot grow: methods 2 to 4 at quality 90 to 100 give
// 0.37× to 0.40× for 10 to 60 % more time; on user0 … user9, method 5 at quality 75 (which
// tries the colour cache on and off) gave 0.32× in 89 ms and method 6 at 100 0.23× in 627 ms.
// At 64 and 200 px the methods and qualities from 50 up give the same bytes within 0.5 %, and
// the time is mostly libwebp's own work per file. Method 0 makes files larger than the PNG's.
LosslessEffort ChosenLosslessEffort(int64_t) {
  return LosslessEffort{1, 80};
}

Result<std::vector<uint8_t>> EncodeWebP(const PNGRenderer& recorded, const WebPEncoding& encoding) {
  try {
    return encode(recorded, encoding);
  } catch (const std::bad_alloc&) {
    // The rasteriser's own scratch, the last allocation that can still fail.
    return Fail(failure("out of memory"));
  }
}

std::string_view WebPEncoderIdentity() noexcept {
  static const std::string identity = [] {
    const int v = WebPGetEncoderVersion();
    return std::string(kWebPWriterVersion) + " libwebp/" + std::to_string((v >> 16) & 0xff) + "." +
           std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff);
  }();
  return identity;
}

}  // namespace quiltmark::renderer
