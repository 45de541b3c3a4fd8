/*
 * Records drawing calls as commands in supersampled coordinates and turns them into a PNG on
 * demand. A polygon or circle joins shapes_ with its colour already settled, taken from paint_ or
 * bgColor_, so the colour calls must come before the shapes that use them. Rasterize hands the
 * list to the band rasteriser without changing it; ToPNGWithSize adds the size limits, the
 * optional rescale, the encoding and the error prefix.
 */
#include "renderer/png/png.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "engine/model/colorutils.hpp"
#include "renderer/png/encode/png_encode.hpp"
#include "renderer/png/png_buffers.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace quiltmark::renderer {
namespace {

// How every message of this renderer begins.
constexpr std::string_view kErrorPrefix = "quiltmark: optimized renderer: ";

// "<prefix><text>".
Error failure(std::string_view text) {
  std::string message(kErrorPrefix);
  message.append(text);
  return Error(std::move(message));
}

using defaults::kPNGSupersampling;

// The largest image edge rendered: 16384² pixels are 1 GiB of RGBA. Larger requests fail
// before anything is allocated.
constexpr int64_t kMaxImageEdge = 16384;

// ⌊v⌋ as an integer, held within ±2^62 so that infinities and huge coordinates cannot overflow;
// NaN gives 0.
int64_t floorToInt(double v) {
  // Far enough below the int64_t maximum that ceilToInt can negate the result and the bounding
  // boxes can add their margin of one.
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (!(v == v)) return 0;
  v = std::floor(v);
  if (v < -kLimit) v = -kLimit;
  if (v > kLimit) v = kLimit;
  return static_cast<int64_t>(v);
}
// ⌈v⌉ as −⌊−v⌋, so the same limits and the 0 for NaN hold: 2.3 becomes −2.3, then −3, then 3.
int64_t ceilToInt(double v) {
  return -floorToInt(-v);
}

BBox orderedBox(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  if (minX > maxX) std::swap(minX, maxX);
  if (minY > maxY) std::swap(minY, maxY);
  return BBox{minX, minY, maxX, maxY};
}

// Accepts colours with or without the leading #. Text that does not parse becomes black at the
// given opacity, truncated: 0.5 gives alpha 127.
RGBA parseColor(std::string_view colorStr, double opacity) {
  std::string text(colorStr);
  if (!text.empty() && text[0] != '#') text.insert(text.begin(), '#');
  if (auto c = engine::ParseHexColorForRenderer(text, opacity)) return *c;
  // Opacities outside [0, 1] are never passed; held in range so that none can overflow.
  const double a = opacity * 255;
  // Comparisons with NaN are false, so a NaN opacity ends as 0 and never reaches the cast.
  return RGBA{0, 0, 0, static_cast<uint8_t>(a >= 0 ? (a <= 255 ? a : 255) : 0)};
}

Error tooLarge(int64_t size) {
  return failure("image too large: " + std::to_string(size) + " x " + std::to_string(size) +
                 " pixels exceeds the limit of " + std::to_string(kMaxImageEdge) + " x " +
                 std::to_string(kMaxImageEdge));
}

}  // namespace

PNGRenderer::PNGRenderer(int64_t iconSize) : RecordingRenderer(iconSize), finalSize_(iconSize) {
  shapes_.reserve(16);
}

void PNGRenderer::BeginShape(std::string_view color) {
  base_.BeginShape(color);
  paint_ = parseColor(color, 1);
}

void PNGRenderer::BeginShapeColor(const engine::RGBA& color) {
  char text[engine::kMaxColorTextBytes];
  base_.BeginShape(std::string_view(text, engine::WriteColorText(color, text)));
  paint_ = color;
}

void PNGRenderer::SetBackground(std::string_view fillColor, double opacity) {
  base_.SetBackground(fillColor, opacity);
  // Polygons and circles copy this colour when they are added, so holes recorded earlier keep the
  // previous background.
  bgColor_ = parseColor(fillColor, opacity);
  ShapeCommand cmd;
  cmd.Type = "background";
  cmd.Color = bgColor_;
  shapes_.push_back(std::move(cmd));
}

void PNGRenderer::SetCornerRadius(double fraction) {
  base_.SetCornerRadius(fraction);
  // The list holds at most one clip: a repeated call resizes the one found, and a radius of 0
  // removes it.
  auto clip = std::find_if(shapes_.begin(), shapes_.end(),
                           [](const ShapeCommand& c) { return c.Type == "clip"; });
  if (base_.CornerRadius() == 0) {
    if (clip != shapes_.end()) shapes_.erase(clip);
    return;
  }
  if (clip == shapes_.end()) {
    ShapeCommand cmd;
    cmd.Type = "clip";
    cmd.Color = RGBA{0, 0, 0, 0};  // what the samples outside it show
    clip = shapes_.insert(shapes_.end(), std::move(cmd));
  }
  // A fraction of the edge turned into supersampled pixels: 0.25 of a 64-pixel icon is 16 pixels,
  // stored as 128.
  clip->Size = base_.CornerRadius() * static_cast<double>(GetSize()) * kPNGSupersampling;
}

void PNGRenderer::AddPolygon(std::span<const Point> points) {
  if (points.size() < 3) return;
  const size_t n = points.size();
  // Twice the signed area, whose sign tells the winding. (0,0), (1,0), (1,1) sums to 1 and is
  // painted; the same points reversed give −1, a hole drawn in the background colour.
  double s = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    s += p.X * q.Y - q.X * p.Y;
  }
  const RGBA color = s < 0 ? bgColor_ : paint_;

  ShapeCommand cmd;
  cmd.Type = "polygon";
  cmd.Points.reserve(n);
  for (const Point& p : points)
    cmd.Points.push_back(Point{p.X * kPNGSupersampling, p.Y * kPNGSupersampling});
  double minX = cmd.Points[0].X, maxX = minX, minY = cmd.Points[0].Y, maxY = minY;
  for (const Point& p : cmd.Points) {
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  cmd.Color = color;
  // Rounded outwards with one sample to spare, since the rasteriser skips a shape in bands its box
  // does not reach.
  cmd.BBox = orderedBox(floorToInt(minX) - 1, floorToInt(minY) - 1, ceilToInt(maxX) + 1,
                        ceilToInt(maxY) + 1);
  shapes_.push_back(std::move(cmd));
}

// The point is the corner of the circle's bounding square. Corner (1, 2) with size 4 gives centre
// (24, 32), radius 16 and a box from (7, 15) to (41, 49).
void PNGRenderer::AddCircle(Point topLeft, double size, bool invert) {
  const double S = size * kPNGSupersampling;
  const double cx = topLeft.X * kPNGSupersampling + S * 0.5;
  const double cy = topLeft.Y * kPNGSupersampling + S * 0.5;
  ShapeCommand cmd;
  cmd.Type = "circle";
  cmd.Center = Point{cx, cy};
  cmd.Size = S * 0.5;
  cmd.Color = invert ? bgColor_ : paint_;
  cmd.BBox = orderedBox(floorToInt(cx - S * 0.5) - 1, floorToInt(cy - S * 0.5) - 1,
                        ceilToInt(cx + S * 0.5) + 1, ceilToInt(cy + S * 0.5) + 1);
  shapes_.push_back(std::move(cmd));
}

void PNGRenderer::Rasterize(uint8_t* out) const {
  renderWithStreaming(shapes_, bgColor_, finalSize_, out);
}

Result<std::vector<uint8_t>> PNGRenderer::ToPNG() {
  return ToPNGWithSize(GetSize());
}

Result<std::vector<uint8_t>> PNGRenderer::ToPNGWithSize(int64_t outputSize) {
  // Both checks precede the size arithmetic: at the limit the buffer is 16384 · 16384 · 4 = 2^30
  // bytes, which cannot overflow.
  if (finalSize_ > kMaxImageEdge) return Fail(tooLarge(finalSize_));
  if (outputSize > kMaxImageEdge) return Fail(tooLarge(outputSize));
  try {
    const int64_t edge = std::max<int64_t>(finalSize_, 0);
    // The rasteriser writes every pixel, so the buffer needs no clearing.
    PNGBuffer pixels;
    pixels->resize(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 4);
    Rasterize(pixels->data());
    std::vector<uint8_t> scaled;
    const uint8_t* image = pixels->data();
    // Resamples the finished image by nearest pixel instead of rasterising again: going from 2 to
    // 4 pixels reads columns 0, 0, 1, 1.
    if (outputSize != finalSize_ && outputSize > 0) {
      scaled = scaleImage(*pixels, edge, outputSize);
      image = scaled.data();
    }
    auto png = EncodePNG(image, outputSize);
    if (!png) {
      return Fail(Wrap(std::string(kErrorPrefix) + "PNG encoding failed", png.error()));
    }
    return png;
  } catch (const std::bad_alloc&) {
    const std::string edge = std::to_string(std::max(finalSize_, outputSize));
    return Fail(failure("image too large: out of memory for " + edge + " x " + edge + " pixels"));
  }
}

}  // namespace quiltmark::renderer
