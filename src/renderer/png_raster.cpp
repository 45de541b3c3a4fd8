#include "renderer/png_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "renderer/scratch_pool.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quiltmark::renderer {
namespace {

using defaults::kPNGSupersampling;
// A sample's pixel is found by a shift of 3 (addRun).
static_assert(kPNGSupersampling == 8);

// Per-pixel component sums of one band (R, G, B, A in four lanes), kept as differences along
// the row so that a run of one colour costs the same whatever its length. Every prefix sum is a
// true sum of at most 49 × 255 and every difference lies within ±49 × 255, so 16-bit lanes with
// wrapping arithmetic hold them exactly.
typedef uint16_t Acc __attribute__((vector_size(8)));

// Two neighbouring pixels' sums, which every run changes in pairs: where it enters a pixel and
// the next, and where it leaves one and the next.
typedef uint16_t AccPair __attribute__((vector_size(16)));

// What a run of one colour adds to the difference sums, by the number of its samples in the
// pixel: entering pixel p with k samples adds (k, 7 − k) times the colour at p and p + 1,
// leaving pixel p with k samples adds (k − 7, −k), and lying within pixel p alone with k
// samples adds (k, −k). Made once per colour, so that a run is two additions.
struct RunSteps {
  AccPair enter[kSamplesTaken + 1];
  AccPair leave[kSamplesTaken + 1];
  AccPair within[kSamplesTaken + 1];
};

inline AccPair pair(const Acc& a, const Acc& b) {
  AccPair p;
  std::memcpy(&p, &a, sizeof a);
  std::memcpy(reinterpret_cast<char*>(&p) + sizeof a, &b, sizeof b);
  return p;
}

RunSteps runSteps(const Acc& col) {
  RunSteps r;
  for (int k = 0; k <= kSamplesTaken; ++k) {
    auto times = [&](int n) { return Acc(col * static_cast<uint16_t>(n)); };
    r.enter[k] = pair(times(k), times(kSamplesTaken - k));
    r.leave[k] = pair(times(k - kSamplesTaken), times(-k));
    r.within[k] = pair(times(k), times(-k));
  }
  return r;
}

inline void addPair(Acc* diff, int64_t p, const AccPair& v) {
  AccPair d;
  std::memcpy(&d, diff + p, sizeof d);
  d += v;
  std::memcpy(diff + p, &d, sizeof d);
}

// ⌊v/49⌋ for every sum a pixel can have, as ((v · 2675) >> 16) >> 1.
constexpr uint32_t kDivMul = 2675;
static_assert([] {
  for (uint32_t v = 0; v <= kSampleDivisor * 255; ++v) {
    if (((v * kDivMul) >> 16) >> 1 != v / kSampleDivisor) return false;
  }
  return true;
}());

// std::floor and std::ceil without a library call on the common range.
inline double fastFloor(double v) {
  if (v > -4.0e15 && v < 4.0e15) {
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1 : t;
  }
  return std::floor(v);
}
inline double fastCeil(double v) {
  return -fastFloor(-v);
}

// An edge from U to V with its differences kept, so that a row's crossing only does the
// remaining steps of U.x + (y − U.y) · (V.x − U.x) ÷ (V.y − U.y).
struct Edge {
  Point U;
  double dx = 0, dy = 0;
  bool flat = false;  // U.y = V.y: the crossing is U.x
};

// A triangle with its vertices sorted top (T), middle (M), bottom (B).
struct Triangle {
  Edge TB, TM, MB;
  double midY = 0;
  double minY = 0, maxY = 0;
};

// A recorded command made ready for painting: its geometry in the form the row routines use.
struct PreparedShape {
  enum Kind : uint8_t { kSkip, kFan, kRect, kCircle };
  Kind kind = kSkip;
  uint32_t firstTriangle = 0;
  uint32_t triangleCount = 0;
  // Rectangle: columns floor(x1)..ceil(x2)-1 and rows floor(y1)..ceil(y2)-1.
  double rectX0 = 0, rectX1 = 0, rectY0 = 0, rectY1 = 0;
  double cx = 0, cy = 0, r = 0;
  int64_t bboxMinY = 0, bboxMaxY = 0;
  Acc color{};
  uint64_t colorKey = 0;  // the colour as one number, to compare runs' colours
  RunSteps steps;
};

// Half-open column run [a, b) of one shape in one supersampled row.
struct Span {
  int64_t a, b;
  uint32_t shape;
  uint64_t colorKey;
};

struct Interval {
  int64_t a, b;
};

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
  std::vector<Acc> diff;
};

ScratchPool<BandScratch> colorRowBufferPool([] { return std::make_unique<BandScratch>(); });

Acc toAcc(RGBA c) {
  const RGBA p = premultiply(c);
  return Acc{p.R, p.G, p.B, p.A};
}

// Inclusive sample columns [lo, hi] clipped to the row; false when empty (or NaN).
inline bool clipColumns(double lo, double hi, int64_t width, int64_t& a, int64_t& b) {
  if (!(lo <= hi)) return false;
  if (lo < 0) lo = 0;
  const double last = static_cast<double>(width - 1);
  if (hi > last) hi = last;
  if (!(lo <= hi)) return false;
  a = static_cast<int64_t>(lo);
  b = static_cast<int64_t>(hi) + 1;
  return true;
}

// Where the edge from u to v crosses row y.
inline double crossing(const Edge& e, double y) {
  if (e.flat) return e.U.X;
  return e.U.X + (y - e.U.Y) * e.dx / e.dy;
}

Edge makeEdge(Point u, Point v) {
  return Edge{u, v.X - u.X, v.Y - u.Y, u.Y == v.Y};
}

Triangle makeTriangle(Point p1, Point p2, Point p3) {
  Triangle t;
  t.minY = std::min({p1.Y, p2.Y, p3.Y});
  t.maxY = std::max({p1.Y, p2.Y, p3.Y});
  if (p1.Y > p2.Y) std::swap(p1, p2);
  if (p3.Y < p1.Y) std::swap(p1, p3);
  if (!(p3.Y < p2.Y)) std::swap(p2, p3);
  // Now p1 is the top vertex, p3 the middle one and p2 the bottom one.
  t.TB = makeEdge(p1, p2);
  t.TM = makeEdge(p1, p3);
  t.MB = makeEdge(p3, p2);
  t.midY = p3.Y;
  return t;
}

// Four points with exactly two distinct x values and two distinct y values.
bool isRectangle(const std::vector<Point>& pts) {
  if (pts.size() != 4) return false;
  auto distinct = [&](auto get) {
    double seen[4];
    int n = 0;
    for (const Point& p : pts) {
      const double v = get(p);
      bool dup = false;
      for (int i = 0; i < n; ++i) dup = dup || seen[i] == v;
      if (!dup) seen[n++] = v;
    }
    return n;
  };
  return distinct([](const Point& p) { return p.X; }) == 2 &&
         distinct([](const Point& p) { return p.Y; }) == 2;
}

void getBoundsFloat(const std::vector<Point>& pts, double& minX, double& minY, double& maxX,
                    double& maxY) {
  minX = maxX = pts[0].X;
  minY = maxY = pts[0].Y;
  for (const Point& p : pts) {
    if (p.X < minX) minX = p.X;
    if (p.X > maxX) maxX = p.X;
    if (p.Y < minY) minY = p.Y;
    if (p.Y > maxY) maxY = p.Y;
  }
}

void prepareShapes(const std::vector<ShapeCommand>& shapes, BandScratch& s) {
  s.shapes.clear();
  s.triangles.clear();
  for (const ShapeCommand& cmd : shapes) {
    PreparedShape p;
    p.bboxMinY = cmd.BBox.MinY;
    p.bboxMaxY = cmd.BBox.MaxY;
    p.color = toAcc(cmd.Color);
    std::memcpy(&p.colorKey, &p.color, sizeof p.color);
    p.steps = runSteps(p.color);
    if (cmd.Type == "polygon") {
      const auto& pts = cmd.Points;
      if (pts.size() == 4 && isRectangle(pts)) {
        double x1, y1, x2, y2;
        getBoundsFloat(pts, x1, y1, x2, y2);
        p.kind = PreparedShape::kRect;
        p.rectX0 = std::floor(x1);
        p.rectX1 = std::ceil(x2) - 1;
        p.rectY0 = std::floor(y1);
        p.rectY1 = std::ceil(y2);
      } else {
        // A fan from the first point; polygons are taken as convex.
        p.kind = PreparedShape::kFan;
        p.firstTriangle = static_cast<uint32_t>(s.triangles.size());
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
          s.triangles.push_back(makeTriangle(pts[0], pts[i], pts[i + 1]));
        }
        p.triangleCount = static_cast<uint32_t>(s.triangles.size()) - p.firstTriangle;
      }
    } else if (cmd.Type == "circle") {
      p.kind = PreparedShape::kCircle;
      p.cx = cmd.Center.X;
      p.cy = cmd.Center.Y;
      p.r = cmd.Size;
    }
    s.shapes.push_back(p);
  }
}

// Appends a run, joining it to the previous run when that has the same colour and touches it:
// painting two such runs one after the other is painting their union. A fan's triangles, and
// the shapes of one colour group, often meet in a row.
inline void pushSpan(std::vector<Span>& spans, int64_t a, int64_t b, uint32_t shape,
                     uint64_t colorKey) {
  if (!spans.empty()) {
    Span& last = spans.back();
    if (last.colorKey == colorKey && a <= last.b && b >= last.a) {
      last.a = std::min(last.a, a);
      last.b = std::max(last.b, b);
      return;
    }
  }
  spans.push_back({a, b, shape, colorKey});
}

// The shape routines below paint the counted rows of one band, rows firstRow + j for
// j = 0 … kSamplesTaken − 1, each into its own run list; a shape's rows come one after the
// other so that their independent steps overlap.
using RowSpans = std::vector<Span>[kSamplesTaken];

inline void fillTriangleForRowRange(const Triangle& t, int64_t firstRow, int64_t width,
                                    RowSpans& spans, uint32_t shape, uint64_t key) {
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double y = static_cast<double>(firstRow + j);
    if (!(y >= t.minY && y <= t.maxY)) continue;
    const double xLong = crossing(t.TB, y);
    const double xShort = y < t.midY ? crossing(t.TM, y) : crossing(t.MB, y);
    const double xl = std::min(xLong, xShort);
    const double xr = std::max(xLong, xShort);
    int64_t a, b;
    if (clipColumns(fastFloor(xl), fastFloor(xr), width, a, b)) {
      pushSpan(spans[j], a, b, shape, key);
    }
  }
}

inline void fillRectForRowRange(const PreparedShape& p, int64_t firstRow, int64_t width,
                                RowSpans& spans, uint32_t shape) {
  int64_t a, b;
  if (!clipColumns(p.rectX0, p.rectX1, width, a, b)) return;
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double y = static_cast<double>(firstRow + j);
    if (y >= p.rectY0 && y < p.rectY1) pushSpan(spans[j], a, b, shape, p.colorKey);
  }
}

inline void renderPolygonForRowPair(const PreparedShape& p, const BandScratch& s, int64_t firstRow,
                                    int64_t width, RowSpans& spans, uint32_t shape) {
  if (p.kind == PreparedShape::kRect) {
    fillRectForRowRange(p, firstRow, width, spans, shape);
    return;
  }
  for (uint32_t i = 0; i < p.triangleCount; ++i) {
    fillTriangleForRowRange(s.triangles[p.firstTriangle + i], firstRow, width, spans, shape,
                            p.colorKey);
  }
}

// The samples of each row with (x − cx)² + dy² ≤ r² inside the search span. Along a row that
// test holds on one run of columns (every rounding involved is monotonic), so the run is found
// by trimming the search span from both ends.
inline void renderCircleForRowPair(const PreparedShape& p, int64_t firstRow, int64_t width,
                                   RowSpans& spans, uint32_t shape) {
  const double r2 = p.r * p.r;
  for (int j = 0; j < kSamplesTaken; ++j) {
    const double dy = static_cast<double>(firstRow + j) - p.cy;
    if (dy * dy > r2) continue;
    const double dx = std::sqrt(r2 - dy * dy);
    int64_t a, b;
    if (!clipColumns(fastFloor(p.cx - dx), fastCeil(p.cx + dx), width, a, b)) continue;
    auto inside = [&](int64_t x) {
      const double ox = static_cast<double>(x) - p.cx;
      return ox * ox + dy * dy <= r2;
    };
    while (a < b && !inside(a)) ++a;
    while (b > a && !inside(b - 1)) --b;
    if (a < b) pushSpan(spans[j], a, b, shape, p.colorKey);
  }
}

// Adds the counted samples of columns [a, b) of one row, all of one colour, to the pixel sums.
// Pixel p counts columns 8p+1 … 8p+7.
inline void addRun(Acc* diff, int64_t a, int64_t b, const RunSteps& col) {
  const int64_t pa = a >> 3;
  const int64_t pb = (b - 1) >> 3;
  if (pa == pb) {
    const int32_t n = static_cast<int32_t>(std::min(b, kPNGSupersampling * pa + kPNGSupersampling) -
                                           std::max(a, kPNGSupersampling * pa + 1));
    if (n <= 0) return;
    addPair(diff, pa, col.within[n]);
    return;
  }
  const int32_t nFirst = static_cast<int32_t>(kPNGSupersampling * pa + kPNGSupersampling -
                                              std::max(a, kPNGSupersampling * pa + 1));
  const int32_t nLast = static_cast<int32_t>(b - (kPNGSupersampling * pb + 1));
  addPair(diff, pa, col.enter[nFirst]);
  addPair(diff, pb, col.leave[nLast]);
}

// Resolves one row's runs, later shapes covering earlier ones, and adds the visible parts to
// the pixel sums. Walking from the last shape back, each run claims what is still uncovered
// (a sorted list of intervals, edited in place); what no shape claims shows the background.
void resolveRow(BandScratch& s, const std::vector<Span>& spans, const RunSteps& bg, int64_t width) {
  // Runs that do not overlap, as in a row crossing shapes of different cells, are each shown
  // whole with the background between them; they only need putting in order.
  constexpr size_t kSorted = 24;
  if (spans.size() <= kSorted) {
    uint8_t order[kSorted];
    size_t m = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
      size_t t = m++;
      for (; t > 0 && spans[order[t - 1]].a > spans[k].a; --t) order[t] = order[t - 1];
      order[t] = static_cast<uint8_t>(k);
    }
    bool apart = true;
    for (size_t t = 1; t < m && apart; ++t) apart = spans[order[t - 1]].b <= spans[order[t]].a;
    if (apart) {
      Acc* diff = s.diff.data();
      int64_t x = 0;
      for (size_t t = 0; t < m; ++t) {
        const Span& sp = spans[order[t]];
        if (sp.a > x) addRun(diff, x, sp.a, bg);
        addRun(diff, sp.a, sp.b, s.shapes[sp.shape].steps);
        x = sp.b;
      }
      if (x < width) addRun(diff, x, width, bg);
      return;
    }
  }
  // Each run removes at least one interval and adds at most two.
  if (s.uncovered.size() < spans.size() + 2) s.uncovered.resize(spans.size() + 2);
  Interval* un = s.uncovered.data();
  Acc* diff = s.diff.data();
  size_t n = 1;
  un[0] = {0, width};
  for (size_t k = spans.size(); k-- > 0 && n > 0;) {
    const Span sp = spans[k];
    size_t i = 0;
    while (i < n && un[i].b <= sp.a) ++i;
    if (i == n || un[i].a >= sp.b) continue;
    size_t j = i;
    while (j + 1 < n && un[j + 1].a < sp.b) ++j;
    const RunSteps& col = s.shapes[sp.shape].steps;
    for (size_t t = i; t <= j; ++t) {
      addRun(diff, std::max(un[t].a, sp.a), std::min(un[t].b, sp.b), col);
    }
    // What stays uncovered of the first and last intervals the run meets replaces them all.
    const Interval first = un[i], last = un[j];
    const bool keepLeft = first.a<sp.a, keepRight = last.b> sp.b;
    const size_t np = size_t{keepLeft} + size_t{keepRight};
    const size_t removed = j - i + 1;
    if (np < removed) {
      for (size_t t = j + 1; t < n; ++t) un[t - (removed - np)] = un[t];
    } else if (np > removed) {
      for (size_t t = n; t-- > j + 1;) un[t + 1] = un[t];
    }
    if (keepLeft) un[i] = {first.a, sp.a};
    if (keepRight) un[i + np - 1] = {sp.b, last.b};
    n = n - removed + np;
  }
  for (size_t t = 0; t < n; ++t) addRun(diff, un[t].a, un[t].b, bg);
}

// Paints the band of final row finalY into the pixel sums; false when no shape touches it.
bool renderShapesForRowPair(int64_t finalY, BandScratch& s, const RunSteps& bg, int64_t width) {
  const int64_t ssYStart = finalY * kPNGSupersampling;
  const int64_t ssYEnd = ssYStart + kPNGSupersampling;
  s.active.clear();
  for (uint32_t i = 0; i < s.shapes.size(); ++i) {
    const PreparedShape& p = s.shapes[i];
    if (p.kind != PreparedShape::kSkip && p.bboxMaxY > ssYStart && p.bboxMinY < ssYEnd) {
      s.active.push_back(i);
    }
  }
  if (s.active.empty()) return false;
  // Row ssYStart is never averaged, so only the seven counted rows are painted.
  const int64_t firstRow = ssYStart + 1;
  for (auto& spans : s.rowSpans) spans.clear();
  for (uint32_t i : s.active) {
    const PreparedShape& p = s.shapes[i];
    if (p.kind == PreparedShape::kCircle) {
      renderCircleForRowPair(p, firstRow, width, s.rowSpans, i);
    } else {
      renderPolygonForRowPair(p, s, firstRow, width, s.rowSpans, i);
    }
  }
  for (const auto& spans : s.rowSpans) resolveRow(s, spans, bg, width);
  return true;
}

void downsampleRowPairToFinal(BandScratch& s, int64_t finalSize, uint8_t* row) {
  Acc* diff = s.diff.data();
  int64_t x = 0;
#if defined(__SSE2__)
  // Two pixels per step: prefix sums within the register, then the division as a high multiply.
  __m128i carry = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(kDivMul));
  for (; x + 2 <= finalSize; x += 2) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + x));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
    const __m128i sum = _mm_add_epi16(d, carry);
    carry = _mm_unpackhi_epi64(sum, sum);
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(sum, mul), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4 * x), _mm_packus_epi16(q, q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + x), _mm_setzero_si128());
  }
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), carry);
  Acc sum{lanes[0], lanes[1], lanes[2], lanes[3]};
#else
  Acc sum{0, 0, 0, 0};
#endif
  for (; x < finalSize; ++x) {
    sum += diff[x];
    diff[x] = Acc{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      row[4 * x + k] = static_cast<uint8_t>(((sum[k] * kDivMul) >> 16) >> 1);
  }
  diff[finalSize] = Acc{0, 0, 0, 0};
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
  prepareShapes(shapes, s);
  const RunSteps bg = runSteps(toAcc(bgColor));
  const RGBA bgPre = premultiply(bgColor);

  for (int64_t finalY = 0; finalY < finalSize; ++finalY) {
    uint8_t* row = out + static_cast<size_t>(finalY) * static_cast<size_t>(finalSize) * 4;
    if (!renderShapesForRowPair(finalY, s, bg, width)) {
      // Nothing touches the band: every counted sample is background.
      for (int64_t x = 0; x < finalSize; ++x) std::memcpy(row + 4 * x, &bgPre, 4);
      continue;
    }
    downsampleRowPairToFinal(s, finalSize, row);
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
