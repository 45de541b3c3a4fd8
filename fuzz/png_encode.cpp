// The PNG encoder on any pixel buffer: the file inflates to exactly the scanlines of the
// straight pixels, libpng reads the same pixels back, and the rows before compression undo to
// those pixels whichever filter they were given. The deflate encoder on its own gives back any
// bytes exactly, in any shape of rows.
#include "renderer/png/encode/png_encode.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "renderer/png/encode/png_deflate.hpp"

namespace {

using quiltmark::fuzz::Check;
namespace r = quiltmark::renderer;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Exactly `size` bytes out of a zlib stream that ends with its last byte, or a failed check.
std::vector<uint8_t> inflateExactly(const std::vector<uint8_t>& stream, size_t size) {
  std::vector<uint8_t> out(size + 1);
  z_stream z{};
  Check(inflateInit(&z) == Z_OK, "inflateInit failed");
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::string msg = z.msg != nullptr ? z.msg : "";
  const size_t got = out.size() - z.avail_out;
  const size_t left = z.avail_in;
  inflateEnd(&z);
  Check(rc == Z_STREAM_END, "the stream does not inflate: " + std::to_string(rc) + " " + msg);
  Check(got == size,
        "the stream inflates to " + std::to_string(got) + " bytes, not " + std::to_string(size));
  Check(left == 0, "bytes follow the end of the stream");
  out.resize(size);
  return out;
}

// A premultiplied pixel as straight colour: 0 where transparent, each channel ⌊c · 65535 / a⌋
// / 256 kept to its low byte (a channel above its alpha is not premultiplied, and wraps).
void straightPixel(const uint8_t* px, bool opaque, std::vector<uint8_t>& out) {
  const unsigned a = px[3];
  for (int k = 0; k < 3; ++k) {
    unsigned c = px[k];
    if (a == 0) {
      c = 0;
    } else if (a != 255) {
      c = (c * 65535u / a) >> 8;
    }
    out.push_back(static_cast<uint8_t>(c));
  }
  if (!opaque) out.push_back(static_cast<uint8_t>(a));
}

// The rows of Scanlines with their filters undone (none, or up: the byte above added), checked
// to be one filter byte and n pixels each.
std::vector<uint8_t> unfiltered(const std::vector<uint8_t>& rows, size_t n, size_t bpp) {
  const size_t stride = n * bpp + 1;
  Check(rows.size() >= stride * n, "fewer bytes than the scanlines need");
  std::vector<uint8_t> pixels;
  pixels.reserve(n * n * bpp);
  for (size_t y = 0; y < n; ++y) {
    const uint8_t* row = rows.data() + y * stride;
    Check(row[0] == 0 || row[0] == 2, "a row with filter " + std::to_string(row[0]));
    for (size_t i = 1; i < stride; ++i) {
      uint8_t b = row[i];
      if (row[0] == 2 && y > 0) b = static_cast<uint8_t>(b + pixels[(y - 1) * n * bpp + i - 1]);
      pixels.push_back(b);
    }
  }
  return pixels;
}

void deflateAnyBytes(quiltmark::fuzz::Bytes& in) {
  const size_t bpp = 1 + in.Byte() % 8;
  const size_t stride = 1 + bpp * (1 + in.U16() % 4096);
  // The bytes given, repeated up to 128 KiB with each copy changed in one byte, so that
  // matches reach across the window and the block limits.
  const size_t copies = 1 + in.Byte() * size_t{4};
  const std::string_view rest = in.Rest();
  std::vector<uint8_t> data;
  for (size_t c = 0; c < copies && data.size() + rest.size() <= (size_t{1} << 17); ++c) {
    const size_t at = data.size();
    data.insert(data.end(), rest.begin(), rest.end());
    if (!rest.empty()) data[at + c % rest.size()] ^= static_cast<uint8_t>(c);
  }
  std::vector<uint8_t> stream;
  r::DeflateScanlines(data.data(), data.size(), stride, bpp, stream);
  Check(stream.size() >= 6 && stream[0] == 0x78 && (stream[0] * 256 + stream[1]) % 31 == 0,
        "not a zlib header");
  Check(inflateExactly(stream, data.size()) == data, "the stream inflates to other bytes");
}

void encodeAnyPixels(quiltmark::fuzz::Bytes& in, uint8_t mode) {
  const auto n = static_cast<size_t>(in.Byte() % 65);
  const size_t window = 1 + in.U16();
  const std::string_view rest = in.Rest();
  std::vector<uint8_t> pixels(n * n * 4, 0);
  for (size_t i = 0; i < pixels.size() && !rest.empty(); ++i) {
    pixels[i] = static_cast<uint8_t>(rest[i % rest.size()]);
  }
  for (size_t i = 0; i < n * n; ++i) {
    uint8_t* px = &pixels[4 * i];
    if (mode & 2) px[3] = 255;  // every pixel opaque: the RGB form
    if (mode & 4) {             // premultiplied for real: no channel above its alpha
      for (int k = 0; k < 3; ++k) px[k] = std::min(px[k], px[3]);
    }
  }
  bool allOpaque = n > 0;
  for (size_t i = 0; i < n * n && allOpaque; ++i) allOpaque = pixels[4 * i + 3] == 255;
  const size_t bpp = allOpaque ? 3 : 4;
  std::vector<uint8_t> straight;
  straight.reserve(n * n * bpp);
  for (size_t i = 0; i < n * n; ++i) straightPixel(&pixels[4 * i], allOpaque, straight);

  // The rows before compression, with the up filter wherever a row is longer than `window`.
  std::vector<uint8_t> rows;
  r::Scanlines(pixels.data(), n, allOpaque, window, rows);
  Check(unfiltered(rows, n, bpp) == straight, "the scanlines undo to other pixels");

  auto file = r::EncodePNG(pixels.data(), static_cast<int64_t>(n));
  if (n == 0) {
    Check(!file.has_value(), "an image of no pixels was encoded");
    return;
  }
  Check(file.has_value(), "EncodePNG failed: " + (file ? std::string() : file.error().Message()));

  // Signature, then IHDR, IDAT… and IEND, each with its CRC; the IDAT data joined is a zlib
  // stream of exactly the scanlines.
  const std::vector<uint8_t>& f = *file;
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Check(f.size() > 8 && std::memcmp(f.data(), kSig, 8) == 0, "no PNG signature");
  std::vector<std::string> chunks;
  std::vector<uint8_t> stream;
  int colorType = -1;
  size_t pos = 8;
  while (pos < f.size()) {
    Check(pos + 12 <= f.size(), "a chunk is cut short");
    const uint32_t len = be32(&f[pos]);
    Check(len <= f.size() - pos - 12, "a chunk runs past the end of the file");
    const std::string type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
    Check(static_cast<uint32_t>(crc32(0, &f[pos + 4], len + 4)) == be32(&f[pos + 8 + len]),
          "bad CRC on " + type);
    if (type == "IHDR") {
      Check(len == 13 && be32(&f[pos + 8]) == n && be32(&f[pos + 12]) == n,
            "IHDR does not state the size");
      colorType = f[pos + 17];
    }
    if (type == "IDAT") stream.insert(stream.end(), &f[pos + 8], &f[pos + 8] + len);
    chunks.push_back(type);
    pos += 12 + len;
  }
  Check(chunks.size() >= 3 && chunks.front() == "IHDR" && chunks.back() == "IEND",
        "not IHDR first and IEND last");
  for (size_t i = 1; i + 1 < chunks.size(); ++i) Check(chunks[i] == "IDAT", "a chunk besides IDAT");
  Check(colorType == (allOpaque ? 2 : 6), "colour type " + std::to_string(colorType));
  const std::vector<uint8_t> raw = inflateExactly(stream, (n * bpp + 1) * n);
  Check(unfiltered(raw, n, bpp) == straight, "the image data inflates to other pixels");

  // And libpng reads the same pixels.
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  Check(png_image_begin_read_from_memory(&img, f.data(), f.size()) != 0, "libpng refuses it");
  img.format = allOpaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(img));
  const bool read = png_image_finish_read(&img, nullptr, decoded.data(), 0, nullptr) != 0;
  png_image_free(&img);
  Check(read && decoded == straight, "libpng reads other pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiltmark::fuzz::Bytes in(data, size);
  const uint8_t mode = in.Byte();
  if (mode & 1) {
    deflateAnyBytes(in);
  } else {
    encodeAnyPixels(in, mode);
  }
  return 0;
}
