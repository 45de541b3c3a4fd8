#pragma once
// Helpers of the PNG renderer tests: decoding through libpng, a walk over the chunk list,
// inflating the image data through zlib, and an independent reference painter that follows
// the painting rules sample by sample (with the icon-like drawings of support/icon_like.hpp).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "renderer/png/png.hpp"
#include "support/icon_like.hpp"

namespace quiltmark::renderer::testing {

struct DecodedPNG {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int colorType = -1;
  std::vector<std::string> chunks;  // chunk types in file order
  bool crcOk = true;
  std::vector<uint8_t> rgba;  // straight RGBA as libpng decodes it
};

inline uint32_t readBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline DecodedPNG Decode(const std::vector<uint8_t>& file) {
  DecodedPNG d;
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) {
    d.error = "no PNG signature";
    return d;
  }
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t len = readBE32(&file[pos]);
    if (pos + 12 + len > file.size()) {
      d.error = "truncated chunk";
      return d;
    }
    d.chunks.emplace_back(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[pos + 4], len + 4));
    d.crcOk = d.crcOk && crc == readBE32(&file[pos + 8 + len]);
    if (d.chunks.back() == "IHDR" && len >= 13) d.colorType = file[pos + 8 + 9];
    pos += 12 + len;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) {
    d.error = img.message;
    return d;
  }
  img.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) {
    d.error = img.message;
    png_image_free(&img);
    return d;
  }
  d.width = img.width;
  d.height = img.height;
  d.ok = true;
  return d;
}

// The IDAT chunks' data, joined: the file's zlib stream.
inline std::vector<uint8_t> ConcatenatedIDAT(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> stream;
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t len = readBE32(&file[pos]);
    if (pos + 12 + len > file.size()) break;
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) {
      stream.insert(stream.end(), &file[pos + 8], &file[pos + 8] + len);
    }
    pos += 12 + len;
  }
  return stream;
}

struct Inflated {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bytes;
  std::vector<int> blockKinds;  // per deflate block: 0 stored, 1 fixed, 2 dynamic
};

// A zlib stream through zlib's inflate, block by block (Z_BLOCK), noting each block's kind
// from its header bits. At most `limit` bytes come out; the stream must end within them.
inline Inflated Inflate(const std::vector<uint8_t>& stream, size_t limit) {
  Inflated r;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return r;
  r.bytes.resize(limit + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = r.bytes.data();
  z.avail_out = static_cast<uInt>(r.bytes.size());
  for (;;) {
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END) {
      r.ok = true;
      break;
    }
    if (rc != Z_OK) {
      r.error = z.msg != nullptr ? z.msg : "inflate failed";
      break;
    }
    // At a block boundary other than the end of the last block, the next header's three bits
    // start where the input taken so far ends, less the bits left unused in its last byte.
    if ((z.data_type & 128) != 0 && (z.data_type & 64) == 0) {
      const size_t bit = static_cast<size_t>(z.next_in - stream.data()) * 8 - (z.data_type & 7);
      if (bit / 8 + 1 >= stream.size()) break;
      const unsigned two = stream[bit / 8] | (unsigned{stream[bit / 8 + 1]} << 8);
      r.blockKinds.push_back(static_cast<int>((two >> (bit % 8 + 1)) & 3));
    }
  }
  r.bytes.resize(z.total_out);
  inflateEnd(&z);
  return r;
}

// What the file must hold for a premultiplied pixel: straight alpha, fully transparent as 0.
inline std::vector<uint8_t> ToStraight(const std::vector<uint8_t>& premultiplied) {
  std::vector<uint8_t> out(premultiplied.size());
  for (size_t i = 0; i < premultiplied.size(); i += 4) {
    const unsigned a = premultiplied[i + 3];
    for (int k = 0; k < 3; ++k) {
      out[i + k] = a == 0 ? 0 : static_cast<uint8_t>(premultiplied[i + k] * 65535u / a / 256u);
    }
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// The rows the file's image data must inflate to for a premultiplied picture: each a filter
// byte of 0 and straight pixels, RGB when every pixel is opaque and RGBA otherwise.
inline std::vector<uint8_t> UnfilteredScanlines(const std::vector<uint8_t>& premultiplied,
                                                int64_t size) {
  const std::vector<uint8_t> straight = ToStraight(premultiplied);
  bool opaque = true;
  for (size_t i = 3; i < straight.size(); i += 4) opaque = opaque && straight[i] == 255;
  std::vector<uint8_t> rows;
  for (size_t i = 0; i < straight.size(); i += 4) {
    if (i % (static_cast<size_t>(size) * 4) == 0) rows.push_back(0);
    rows.insert(rows.end(), &straight[i], &straight[i] + (opaque ? 3 : 4));
  }
  return rows;
}

// The reference painter: a whole supersampled canvas, every shape painted sample by sample
// in recording order in each band its box touches, then every sample outside a clip's rounded
// square made transparent, and each pixel the mean of its samples at offsets 1 to 7 of its
// block.
class ReferencePainter {
 public:
  ReferencePainter(int64_t size, engine::RGBA bg)
      : n_(size), w_(8 * size), canvas_(static_cast<size_t>(w_ * w_), premul(bg)) {}

  std::vector<uint8_t> Render(const std::vector<ShapeCommand>& shapes) {
    for (int64_t band = 0; band < n_; ++band) {
      y0_ = 8 * band;
      y1_ = y0_ + 8;
      for (const ShapeCommand& cmd : shapes) {
        if (!(cmd.BBox.MaxY > y0_ && cmd.BBox.MinY < y1_)) continue;
        if (cmd.Type == "polygon") polygon(cmd.Points, cmd.Color);
        if (cmd.Type == "circle") circle(cmd.Center, cmd.Size, cmd.Color);
      }
    }
    for (const ShapeCommand& cmd : shapes) {
      if (cmd.Type == "clip" && cmd.Size > 0) clip(std::min(cmd.Size, double(w_) / 2));
    }
    std::vector<uint8_t> out(static_cast<size_t>(n_ * n_ * 4));
    for (int64_t py = 0; py < n_; ++py) {
      for (int64_t px = 0; px < n_; ++px) {
        unsigned sum[4] = {0, 0, 0, 0};
        for (int j = 1; j <= 7; ++j) {
          for (int i = 1; i <= 7; ++i) {
            const engine::RGBA& s = at(8 * px + i, 8 * py + j);
            sum[0] += s.R, sum[1] += s.G, sum[2] += s.B, sum[3] += s.A;
          }
        }
        for (int k = 0; k < 4; ++k) out[(py * n_ + px) * 4 + k] = static_cast<uint8_t>(sum[k] / 49);
      }
    }
    return out;
  }

 private:
  static engine::RGBA premul(engine::RGBA c) {
    return {static_cast<uint8_t>(c.R * c.A / 255), static_cast<uint8_t>(c.G * c.A / 255),
            static_cast<uint8_t>(c.B * c.A / 255), c.A};
  }
  engine::RGBA& at(int64_t x, int64_t y) { return canvas_[static_cast<size_t>(y * w_ + x)]; }
  void paint(int64_t x, int64_t y, engine::RGBA c) {
    if (x >= 0 && x < w_ && y >= y0_ && y < y1_) at(x, y) = premul(c);
  }

  void polygon(const std::vector<Point>& p, engine::RGBA c) {
    if (p.size() == 3) return triangle(p[0], p[1], p[2], c);
    if (p.size() == 4) {
      std::set<double> xs, ys;
      for (const Point& q : p) xs.insert(q.X), ys.insert(q.Y);
      if (xs.size() == 2 && ys.size() == 2) {
        const double x1 = *xs.begin(), x2 = *xs.rbegin(), y1 = *ys.begin(), y2 = *ys.rbegin();
        for (double y = std::max(std::floor(y1), double(y0_));
             y < std::min(std::ceil(y2), double(y1_)); ++y) {
          for (double x = std::max(std::floor(x1), 0.0); x < std::min(std::ceil(x2), double(w_));
               ++x) {
            paint(int64_t(x), int64_t(y), c);
          }
        }
        return;
      }
    }
    for (size_t i = 1; i + 1 < p.size(); ++i) triangle(p[0], p[i], p[i + 1], c);
  }

  static double cross(Point u, Point v, double y) {
    if (u.Y == v.Y) return u.X;
    return u.X + (y - u.Y) * (v.X - u.X) / (v.Y - u.Y);
  }

  void triangle(Point p1, Point p2, Point p3, engine::RGBA c) {
    const double lo = std::max(std::ceil(std::min({p1.Y, p2.Y, p3.Y})), double(y0_));
    const double hi = std::min(std::floor(std::max({p1.Y, p2.Y, p3.Y})), double(y1_ - 1));
    if (p1.Y > p2.Y) std::swap(p1, p2);
    if (p3.Y < p1.Y) std::swap(p1, p3);
    if (!(p3.Y < p2.Y)) std::swap(p2, p3);
    const Point T = p1, M = p3, B = p2;
    for (double y = lo; y <= hi; ++y) {
      const double a = cross(T, B, y);
      const double b = y < M.Y ? cross(T, M, y) : cross(M, B, y);
      const double from = std::floor(std::min(a, b)), to = std::floor(std::max(a, b));
      for (int64_t x = 0; x < w_; ++x) {
        if (double(x) >= from && double(x) <= to) paint(x, int64_t(y), c);
      }
    }
  }

  void circle(Point center, double r, engine::RGBA c) {
    for (int64_t y = y0_; y < y1_; ++y) {
      const double dy = double(y) - center.Y;
      if (dy * dy > r * r) continue;
      const double dx = std::sqrt(r * r - dy * dy);
      const double from = std::max(std::floor(center.X - dx), 0.0);
      const double to = std::min(std::ceil(center.X + dx), double(w_ - 1));
      for (double x = from; x <= to; ++x) {
        if ((x - center.X) * (x - center.X) + dy * dy <= r * r) paint(int64_t(x), y, c);
      }
    }
  }

  // A sample u columns and v rows from the nearer edges is outside when both are below r and
  // it lies farther than r from the corner circle's centre.
  void clip(double r) {
    for (int64_t y = 0; y < w_; ++y) {
      for (int64_t x = 0; x < w_; ++x) {
        const double u = double(std::min(x, w_ - x)), v = double(std::min(y, w_ - y));
        if (!(u < r && v < r)) continue;
        const double du = r - u, dv = r - v;
        if (du * du + dv * dv > r * r) at(x, y) = engine::RGBA{0, 0, 0, 0};
      }
    }
  }

  int64_t n_, w_;
  std::vector<engine::RGBA> canvas_;
  int64_t y0_ = 0, y1_ = 0;
};

}  // namespace quiltmark::renderer::testing
