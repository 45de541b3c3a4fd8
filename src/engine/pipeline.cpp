/*
 * Turns a hash and a size into an icon model. generateIcon lays out a four-by-four grid, takes a
 * hue from the end of the hash, builds the colour theme from it and picks three theme entries.
 * renderShape then draws the side, corner and centre cells, and each kind that yields shapes
 * becomes one group. Drawing goes through a shapeCollector borrowed from a pool, which looks first
 * in a thread-local slot and then in a mutex-guarded list. Failures travel back as Result or
 * Status values, and the context is checked before each cell.
 */
#include "engine/pipeline.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "engine/shapes.hpp"
#include "util/hash.hpp"

namespace quiltmark::engine {
namespace {

// Truncation toward zero that is defined for every double: values outside the 64-bit range
// (and NaN) give the minimum, as the x86-64 conversion instruction does.
int64_t truncToInt(double v) {
  // Written as a negated range test so that NaN, which fails both comparisons, also takes this
  // exit. The upper bound is exclusive because 2^63 itself does not fit in int64_t.
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// Two's-complement arithmetic without undefined overflow, for absurd sizes only.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The order of the cells matters: renderShape adds a cell's place in the list to its quarter
// turns, so moving an entry would turn its shape differently.
constexpr std::array<CellPosition, 8> kSideCells = {
    {{1, 0}, {2, 0}, {2, 3}, {1, 3}, {0, 1}, {3, 1}, {3, 2}, {0, 2}}};
constexpr std::array<CellPosition, 4> kCornerCells = {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}};
constexpr std::array<CellPosition, 4> kCenterCells = {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}};

constexpr int64_t kCenterShapeDigit = 1;
constexpr int64_t kSideShapeDigit = 2;
constexpr int64_t kSideRotationDigit = 3;
constexpr int64_t kCornerShapeDigit = 4;
constexpr int64_t kCornerRotationDigit = 5;
constexpr int64_t kFirstColorDigit = 8;

// Theme indices that may not appear together in one icon; chooseColors puts index 1, which is in
// neither pair, in place of the later one.
constexpr std::array<int, 2> kDarkPair = {0, 4};
constexpr std::array<int, 2> kLightPair = {2, 3};

bool isColorInForbiddenSet(int index, std::span<const int> set) {
  return util::ContainsInt(set, index);
}
bool hasSelectedColorInForbiddenSet(std::span<const int> selected, std::span<const int> set) {
  for (const int s : selected) {
    if (util::ContainsInt(set, s)) return true;
  }
  return false;
}
bool isDuplicateColor(int index, std::span<const int> selected, std::span<const int> set) {
  return isColorInForbiddenSet(index, set) && hasSelectedColorInForbiddenSet(selected, set);
}

// Hands a collector back to the pool on every way out.
class CollectorLease {
 public:
  CollectorLease() : collector_(shapeCollectorPool().Get()) { collector_->Reset(); }
  ~CollectorLease() { shapeCollectorPool().Put(std::move(collector_)); }
  CollectorLease(const CollectorLease&) = delete;
  CollectorLease& operator=(const CollectorLease&) = delete;
  shapeCollector& operator*() const { return *collector_; }

 private:
  std::unique_ptr<shapeCollector> collector_;
};

// Keeps one returned collector per thread, so that a thread drawing one kind of cell after another
// takes and returns it without touching the pool's mutex.
thread_local std::unique_ptr<shapeCollector> tlsIdleCollector;

}  // namespace

// Built in place: the short type texts fit the string's own buffer, so no field allocates.
void shapeCollector::AddCircle(Point topLeft, double size, bool invert) {
  shapes.emplace_back("circle", topLeft, size, invert);
}

void shapeCollector::AddPolygon(PointList&& points) {
  shapes.emplace_back("polygon", std::move(points));
}

// Moving out of the thread's slot leaves it null, so a second Get before a Put goes on to the
// shared list. If that is empty too, the new collector is allocated after the lock is released.
std::unique_ptr<shapeCollector> CollectorPool::Get() {
  if (tlsIdleCollector) return std::move(tlsIdleCollector);
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      auto c = std::move(free_.back());
      free_.pop_back();
      return c;
    }
  }
  return std::make_unique<shapeCollector>();
}

void CollectorPool::Put(std::unique_ptr<shapeCollector> collector) {
  if (!collector) return;
  if (!tlsIdleCollector) {
    tlsIdleCollector = std::move(collector);
    return;
  }
  std::lock_guard lock(mu_);
  free_.push_back(std::move(collector));
}

CollectorPool& shapeCollectorPool() {
  // Never destroyed: threads may still give collectors back while the process exits.
  static CollectorPool* pool = new CollectorPool();
  return *pool;
}

// Padding, Cell and X are cut to whole units. Size 64 with padding 0.08 gives Padding 5 (from
// 5.62), IconSize 54, Cell 13 (from 13.5) and X 5 + 27 - 26 = 6; the four cells then cover 6 to
// 58, with 6 left over on both sides.
Grid computeGrid(double size, double iconPadding) {
  Grid g;
  g.Padding = truncToInt(size * iconPadding + 0.5);
  g.IconSize = size - static_cast<double>(wrapMul(2, g.Padding));
  g.Cell = truncToInt(g.IconSize * 0.25);
  g.X = truncToInt(static_cast<double>(g.Padding) + g.IconSize * 0.5 -
                   static_cast<double>(wrapMul(2, g.Cell)));
  return g;
}

Result<double> extractHue(std::string_view hash) {
  if (hash.size() < 7) {
    return Fail(
        Error("quiltmark: engine: hue extraction failed: hash too short for hue extraction"));
  }
  const std::string_view digits = hash.substr(hash.size() - 7);
  auto value = util::ParseHexInt(digits);
  if (!value) {
    std::string prefix = "quiltmark: engine: hue extraction failed: failed to parse hue '";
    prefix.append(digits).append("'");
    return Fail(Wrap(prefix, std::move(value.error())));
  }
  // Seven hex digits reach at most 0xfffffff, which is 268435455, so the hue lies between 0 and 1
  // with both ends possible: 0000000 gives 0 and fffffff gives exactly 1.
  return static_cast<double>(*value) / 268435455;
}

namespace {

// The colour choice for a theme of `count` entries, into a fixed array.
Status chooseColors(std::string_view hash, size_t count, std::array<int, 3>& selected) {
  if (count == 0) {
    return Fail(Error("quiltmark: engine: color selection failed: no available colors"));
  }
  for (size_t i = 0; i < selected.size(); ++i) {
    const int64_t position = kFirstColorDigit + static_cast<int64_t>(i);
    auto digit = util::ParseHex(hash, position, 1);
    if (!digit) {
      return Fail(Wrap(
          "quiltmark: engine: color selection failed: failed to parse color index at position " +
              std::to_string(position),
          std::move(digit.error())));
    }
    auto index = static_cast<int>(*digit % static_cast<int64_t>(count));
    // Only the entries already filled are compared. The rest still hold their initial 0, which
    // belongs to the dark pair and would make a first digit of 4 look like a clash.
    const std::span<const int> chosen(selected.data(), i);
    // With five entries, digits 2, 8 and 4 become 2, 3 and 4; the 3 clashes with the 2 and turns
    // into 1, while the 4 stays because no 0 was chosen.
    if (isDuplicateColor(index, chosen, kDarkPair)) {
      index = 1;
    } else if (isDuplicateColor(index, chosen, kLightPair)) {
      index = 1;
    }
    selected[i] = index;
  }
  return {};
}

}  // namespace

Result<std::vector<int>> selectColors(std::string_view hash,
                                      const std::vector<Color>& availableColors) {
  std::array<int, 3> selected{};
  if (auto status = chooseColors(hash, availableColors.size(), selected); !status) {
    return Fail(std::move(status.error()));
  }
  return std::vector<int>(selected.begin(), selected.end());
}

// Draws one kind of cell, with a single shape digit for all its positions, and appends to dest. A
// negative rotationHashIndex means that no rotation digit is read. After a failure part way
// through, dest keeps the shapes already drawn.
Status renderShape(const Context& ctx, std::string_view hash, int64_t shapeHashIndex,
                   int64_t rotationHashIndex, std::span<const CellPosition> positions, int64_t x,
                   int64_t y, int64_t cell, bool isOuter, std::vector<Shape>& dest) {
  auto shapeIndex = util::ParseHex(hash, shapeHashIndex, 1);
  if (!shapeIndex) {
    return Fail(
        Wrap("quiltmark: engine: shape rendering failed: failed to parse shape index at position " +
                 std::to_string(shapeHashIndex),
             std::move(shapeIndex.error())));
  }
  const bool rotates = rotationHashIndex >= 0;
  int64_t rotation = 0;
  if (rotates) {
    auto r = util::ParseHex(hash, rotationHashIndex, 1);
    if (!r) {
      return Fail(
          Wrap("quiltmark: engine: shape rendering failed: failed to parse rotation at position " +
                   std::to_string(rotationHashIndex),
               std::move(r.error())));
    }
    rotation = *r;
  }
  const auto cellSize = static_cast<double>(cell);
  // One collector serves every cell of this kind, and records straight into dest: its own
  // storage is set aside meanwhile and given back on every way out, so that no shape is
  // moved a second time.
  CollectorLease lease;
  shapeCollector& collector = *lease;
  // The swap back must happen before the lease returns the collector, and it does because redirect
  // is declared after lease and so destroyed first. Shapes already in dest move along and stay in
  // front.
  struct Redirect {
    shapeCollector& collector;
    std::vector<Shape>& dest;
    std::vector<Shape> own;
    ~Redirect() { dest = std::exchange(collector.shapes, std::move(own)); }
  } redirect{collector, dest, std::exchange(collector.shapes, std::move(dest))};
  std::vector<Shape>& out = collector.shapes;
  out.reserve(out.size() + positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    if (auto err = ctx.Err()) return Fail(std::move(*err));
    const auto n = static_cast<int64_t>(i);
    Transform t;
    t.x = static_cast<double>(wrapAdd(x, wrapMul(cell, positions[i].Column)));
    t.y = static_cast<double>(wrapAdd(y, wrapMul(cell, positions[i].Row)));
    t.size = cellSize;
    // Each cell is turned one quarter further than the one before: a rotation digit of 3 gives 3,
    // 0, 1, 2 for the first four cells. Without a digit the cell's index alone decides.
    t.rotation = static_cast<int>(rotates ? (rotation + n) % 4 : n % 4);

    const size_t before = out.size();
    Graphics graphics = NewGraphicsWithTransform(collector, t);
    if (isOuter) {
      RenderOuterShape(graphics, *shapeIndex, cellSize);
    } else {
      RenderCenterShape(graphics, *shapeIndex, cellSize, static_cast<double>(i));
    }
    // Every cell of a kind draws alike: the first one tells how much room the rest need.
    if (i == 0) out.reserve(before + (out.size() - before) * positions.size());
  }
  return {};
}

Result<IconPtr> generateIcon(const Context& ctx, const std::shared_ptr<const ColorConfig>& config,
                             std::string_view hash, double size) {
  if (auto err = ctx.Err()) return Fail(std::move(*err));

  const Grid grid = computeGrid(size, config->IconPadding);

  auto hue = extractHue(hash);
  if (!hue) return Fail(Wrap("quiltmark: engine: icon generation failed", std::move(hue.error())));

  const std::array<Color, 5> availableColors = MakeColorTheme(*hue, *config);
  std::array<int, 3> selected{};
  if (auto status = chooseColors(hash, availableColors.size(), selected); !status) {
    return Fail(std::move(status.error()));
  }

  std::vector<ShapeGroup> groups;
  groups.reserve(3);

  if (auto err = ctx.Err()) return Fail(std::move(*err));

  struct Kind {
    const char* type;
    const char* failure;
    int64_t shapeDigit;
    int64_t rotationDigit;
    std::span<const CellPosition> cells;
    bool isOuter;
  };
  // The order ties each kind to its colour: entry k is painted with selected[k], so sides use the
  // digit at position 8, corners that at 9 and the centre that at 10.
  const std::array<Kind, 3> kinds = {{
      {"sides", "quiltmark: engine: icon generation failed: side shapes rendering failed",
       kSideShapeDigit, kSideRotationDigit, kSideCells, true},
      {"corners", "quiltmark: engine: icon generation failed: corner shapes rendering failed",
       kCornerShapeDigit, kCornerRotationDigit, kCornerCells, true},
      {"center", "quiltmark: engine: icon generation failed: center shapes rendering failed",
       kCenterShapeDigit, -1, kCenterCells, false},
  }};
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    std::vector<Shape> shapes;
    auto status = renderShape(ctx, hash, kind.shapeDigit, kind.rotationDigit, kind.cells, grid.X,
                              grid.X, grid.Cell, kind.isOuter, shapes);
    if (!status) return Fail(Wrap(kind.failure, std::move(status.error())));
    // A kind that drew nothing gets no group, but its colour is still used up, as the colour is
    // looked up by k and not by the number of groups.
    if (!shapes.empty()) {
      ShapeGroup& group = groups.emplace_back();
      group.Color = availableColors[static_cast<size_t>(selected[k])];
      group.Shapes = std::move(shapes);
      group.ShapeType = kind.type;
    }
  }

  auto icon = std::make_shared<Icon>();
  icon->Hash = std::string(hash);
  icon->Size = size;
  icon->Config = config;
  icon->Shapes = std::move(groups);
  return IconPtr(std::move(icon));
}

}  // namespace quiltmark::engine
