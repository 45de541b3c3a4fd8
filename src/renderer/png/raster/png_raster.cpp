#include "renderer/png/raster/png_raster.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include "base/pool.hpp"
#include "renderer/png/raster/png_raster_clip.hpp"
#include "renderer/png/raster/png_raster_cover.hpp"

// The stages, in the order a band meets them: png_raster_shapes.hpp (commands made ready),
// png_raster_scan.hpp (each shape's runs in the band's rows), png_raster_clip.hpp (the columns
// inside rounded corners), png_raster_cover.hpp (what of them shows), png_raster_sums.hpp (the
// pixel sums and their division into pixels).

namespace quiltmark::renderer {
namespace {

using namespace raster;

// Scratch of one render call. Pooled objects start with room for pools' usual image sizes; a
// render that needs more makes its own for the call alone, so the pool never holds huge ones.
constexpr size_t kPooledPixels = 1024;

struct BandScratch {
  BandScratch() { diff.reserve(kPooledPixels); }
  std::vector<PreparedShape> shapes;
  std::vector<Triangle> triangles;
  std::vector<uint32_t> active;
  std::vector<Span> rowSpans[kSamplesTaken];  // the counted rows of the band
  std::vector<Interval> uncovered;
  RowOrder order;
  std::vector<Acc> diff;
};

util::Pool<BandScratch> colorRowBufferPool;

// Sums the whole of a counted row as background, `rows` times over (the sums wrap): pixel 0
// takes seven samples a row, and the sums stop after the last pixel.
inline void addBackgroundRows(Acc* diff, int64_t finalSize, const Acc& bg, int rows) {
  const Acc all = bg * static_cast<uint16_t>(kSamplesTaken * rows);
  diff[0] += all;
  diff[finalSize] -= all;
}

// Paints the band of final row finalY into the pixel sums; false when neither a shape nor a
// rounded corner touches it.
bool renderShapesForRowPair(int64_t finalY, BandScratch& s, const Acc& bgAcc, const RunSteps& bg,
                            int64_t width, CornerClip& clip) {
  const int64_t finalSize = width / kPNGSupersampling;
  const int64_t ssYStart = finalY * kPNGSupersampling;
  const int64_t ssYEnd = ssYStart + kPNGSupersampling;
  s.active.clear();
  for (uint32_t i = 0; i < s.shapes.size(); ++i) {
    const PreparedShape& p = s.shapes[i];
    if (p.kind != PreparedShape::kSkip && p.bboxMaxY > ssYStart && p.bboxMinY < ssYEnd) {
      s.active.push_back(i);
    }
  }
  // Row ssYStart is never averaged, so only the seven counted rows are painted.
  const int64_t firstRow = ssYStart + 1;
  const bool clipped = clip.r > 0 && clipTouchesRows(clip, firstRow, kSamplesTaken);
  if (s.active.empty() && !clipped) return false;
  for (auto& spans : s.rowSpans) spans.clear();
  for (uint32_t i : s.active) {
    const PreparedShape& p = s.shapes[i];
    if (p.kind == PreparedShape::kCircle) {
      renderCircleForRowPair(p, firstRow, width, s.rowSpans, i);
    } else {
      renderPolygonForRowPair(p, s.triangles, firstRow, width, s.rowSpans, i);
    }
  }
  if (!clipped) {
    addBackgroundRows(s.diff.data(), finalSize, bgAcc, kSamplesTaken);
    for (const auto& spans : s.rowSpans) {
      resolveRow<false>(spans, s.shapes, s.uncovered, s.order, s.diff.data(), bg, width);
    }
    return true;
  }
  for (int j = 0; j < kSamplesTaken; ++j) {
    int64_t lo, hi;
    clipColumnsOfRow(clip, firstRow + j, lo, hi);
    if (lo == 0 && hi == width) {
      addBackgroundRows(s.diff.data(), finalSize, bgAcc, 1);
      resolveRow<false>(s.rowSpans[j], s.shapes, s.uncovered, s.order, s.diff.data(), bg, width);
    } else if (lo < hi) {
      resolveRow<true>(s.rowSpans[j], s.shapes, s.uncovered, s.order, s.diff.data(), bg, width, lo,
                       hi);
    }
  }
  return true;
}

}  // namespace

RGBA premultiply(RGBA c) {
  return RGBA{static_cast<uint8_t>(c.R * c.A / 255), static_cast<uint8_t>(c.G * c.A / 255),
              static_cast<uint8_t>(c.B * c.A / 255), c.A};
}

void renderWithStreaming(const std::vector<ShapeCommand>& shapes, RGBA bgColor, int64_t finalSize,
                         uint8_t* out) {
  if (finalSize <= 0) return;
  const int64_t width = finalSize * kPNGSupersampling;
  const size_t needed = static_cast<size_t>(finalSize) + 1;

  const bool pooled = needed <= kPooledPixels;
  std::unique_ptr<BandScratch> scratch =
      pooled ? colorRowBufferPool.Get() : std::make_unique<BandScratch>();
  // Give a pooled scratch back on every way out.
  struct Return {
    std::unique_ptr<BandScratch>& s;
    bool pooled;
    ~Return() {
      if (pooled) colorRowBufferPool.Put(std::move(s));
    }
  } giveBack{scratch, pooled};
  BandScratch& s = *scratch;

  s.diff.assign(needed, Acc{0, 0, 0, 0});
  const Acc bgAcc = toAcc(bgColor);
  const RunSteps bg = runSteps(bgAcc);
  CornerClip clip = prepareShapes(shapes, bg, s.shapes, s.triangles, width);
  const RGBA bgPre = premultiply(bgColor);

  for (int64_t finalY = 0; finalY < finalSize; ++finalY) {
    uint8_t* row = out + static_cast<size_t>(finalY) * static_cast<size_t>(finalSize) * 4;
    if (!renderShapesForRowPair(finalY, s, bgAcc, bg, width, clip)) {
      // Nothing touches the band: every counted sample is background.
      for (int64_t x = 0; x < finalSize; ++x) std::memcpy(row + 4 * x, &bgPre, 4);
      continue;
    }
    downsampleRow(s.diff.data(), finalSize, row);
  }
}

std::vector<uint8_t> scaleImage(const std::vector<uint8_t>& src, int64_t srcSize, int64_t newSize) {
  if (newSize == srcSize) return src;
  if (newSize <= 0) return {};
  std::vector<uint8_t> dst(static_cast<size_t>(newSize) * static_cast<size_t>(newSize) * 4, 0);
  const double ratio = static_cast<double>(srcSize) / static_cast<double>(newSize);
  for (int64_t y = 0; y < newSize; ++y) {
    const auto sy = static_cast<int64_t>(static_cast<double>(y) * ratio);
    for (int64_t x = 0; x < newSize; ++x) {
      const auto sx = static_cast<int64_t>(static_cast<double>(x) * ratio);
      if (sx < 0 || sy < 0 || sx >= srcSize || sy >= srcSize) continue;
      std::memcpy(&dst[(static_cast<size_t>(y) * newSize + x) * 4],
                  &src[(static_cast<size_t>(sy) * srcSize + sx) * 4], 4);
    }
  }
  return dst;
}

}  // namespace quiltmark::renderer
