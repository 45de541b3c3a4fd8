#include "engine/model/pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/hash.hpp"
#include "base/hex_digits.hpp"
#include "engine/model/drawing_memo.hpp"
#include "engine/model/failure.hpp"
#include "engine/model/icon_recycling.hpp"
#include "engine/model/shapes.hpp"

namespace quiltmark::engine {
namespace {

// Truncation toward zero that is defined for every double: values outside the 64-bit range
// (and NaN) give the minimum, as the x86-64 conversion instruction does.
int64_t truncToInt(double v) {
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

constexpr std::array<CellPosition, 8> kSideCells = {
    {{1, 0}, {2, 0}, {2, 3}, {1, 3}, {0, 1}, {3, 1}, {3, 2}, {0, 2}}};
constexpr std::array<CellPosition, 4> kCornerCells = {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}};
constexpr std::array<CellPosition, 4> kCenterCells = {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}};

constexpr int64_t kCenterShapeDigit = 1;
constexpr int64_t kSideShapeDigit = 2;
constexpr int64_t kSideRotationDigit = 3;
constexpr int64_t kCornerShapeDigit = 4;
constexpr int64_t kCornerRotationDigit = 5;

// The pairs of theme colours of which an icon uses at most one: darkest grey and darkest
// colour, lightest grey and lightest colour.
bool inDarkPair(int index) {
  return (index == 0) | (index == 4);
}
bool inLightPair(int index) {
  return (index == 2) | (index == 3);
}

// A collector from the pool, empty, handed back on every way out.
class CollectorLease {
 public:
  CollectorLease() : lease_(shapeCollectorPool()) { lease_->Reset(); }
  shapeCollector& operator*() const { return *lease_; }

 private:
  CollectorPool::Lease lease_;
};

}  // namespace

// Built in place.
void shapeCollector::AddCircle(Point topLeft, double size, bool invert) {
  shapes.emplace_back(kCircleType, topLeft, size, invert);
}

void shapeCollector::AddPolygon(PointList&& points) {
  shapes.emplace_back(kPolygonType, std::move(points));
}

CollectorPool& shapeCollectorPool() {
  // Never destroyed: threads may still give collectors back while the process exits.
  static CollectorPool* pool = new CollectorPool();
  return *pool;
}

Grid computeGrid(double size, double iconPadding) {
  Grid g;
  g.Padding = truncToInt(size * iconPadding + 0.5);
  g.IconSize = size - static_cast<double>(wrapMul(2, g.Padding));
  g.Cell = truncToInt(g.IconSize * 0.25);
  g.X = truncToInt(static_cast<double>(g.Padding) + g.IconSize * 0.5 -
                   static_cast<double>(wrapMul(2, g.Cell)));
  return g;
}

namespace {

// The failures below are built out of line: their message building would otherwise give the
// functions that every icon passes through a large stack frame to set up.
[[gnu::noinline]] Result<double> hueTooShort() {
  return Fail(Failure("hue extraction", "hash too short for hue extraction"));
}

// Seven characters that are not all digits, through the reader, which says what is wrong.
[[gnu::noinline]] Result<double> hueThroughReader(std::string_view digits) {
  auto parsed = util::ParseHexInt(digits);
  if (!parsed) {
    std::string reason = "failed to parse hue '";
    reason.append(digits).append("'");
    return Fail(Failure("hue extraction", reason, std::move(parsed.error())));
  }
  return static_cast<double>(*parsed) / 268435455;
}

}  // namespace

Result<double> extractHue(std::string_view hash) {
  if (hash.size() < 7) return hueTooShort();
  const std::string_view digits = hash.substr(hash.size() - 7);
  // Seven digits always fit: read them here.
  if (util::AllHexDigits(digits)) return static_cast<double>(util::HexValue(digits)) / 268435455;
  return hueThroughReader(digits);
}

namespace {

[[gnu::noinline]] Status noColors() {
  return Fail(Failure("color selection", "no available colors"));
}

// The digit at position through the reader, for a character that is not a digit (or none).
[[gnu::noinline]] Status colorDigitThroughReader(std::string_view hash, int64_t position,
                                                 int64_t& value) {
  auto digit = util::ParseHex(hash, position, 1);
  if (!digit) {
    return Fail(Failure("color selection",
                        "failed to parse color index at position " + std::to_string(position),
                        std::move(digit.error())));
  }
  value = *digit;
  return {};
}

// The colour choice for a theme of `count` entries, into a fixed array. A later group whose
// digit asks for a member of a pair that an earlier group took gets the middle colour 1.
Status chooseColors(std::string_view hash, size_t count, std::array<int, 3>& selected) {
  if (count == 0) return noColors();
  bool darkTaken = false;   // some group chose 0 or 4
  bool lightTaken = false;  // some group chose 2 or 3
  for (size_t i = 0; i < selected.size(); ++i) {
    const size_t position = static_cast<size_t>(kFirstColorDigit) + i;
    int64_t digit = position < hash.size() ? util::HexDigitValue(hash[position]) : -1;
    if (digit < 0) {
      if (auto st = colorDigitThroughReader(hash, static_cast<int64_t>(position), digit); !st) {
        return st;
      }
    }
    auto index = static_cast<int>(digit % static_cast<int64_t>(count));
    // Without short-circuits: the digits are random, and so is every one of these tests.
    if ((inDarkPair(index) & darkTaken) | (inLightPair(index) & lightTaken)) index = 1;
    darkTaken |= inDarkPair(index);
    lightTaken |= inLightPair(index);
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

Status renderShape(const Context& ctx, std::string_view hash, int64_t shapeHashIndex,
                   int64_t rotationHashIndex, std::span<const CellPosition> positions, int64_t x,
                   int64_t y, int64_t cell, bool isOuter, std::vector<Shape>& dest) {
  auto shapeIndex = util::ParseHex(hash, shapeHashIndex, 1);
  if (!shapeIndex) {
    return Fail(Failure("shape rendering",
                        "failed to parse shape index at position " + std::to_string(shapeHashIndex),
                        std::move(shapeIndex.error())));
  }
  const bool rotates = rotationHashIndex >= 0;
  int64_t rotation = 0;
  if (rotates) {
    auto r = util::ParseHex(hash, rotationHashIndex, 1);
    if (!r) {
      return Fail(
          Failure("shape rendering",
                  "failed to parse rotation at position " + std::to_string(rotationHashIndex),
                  std::move(r.error())));
    }
    rotation = *r;
  }
  const auto cellSize = static_cast<double>(cell);
  // Every cell of a kind draws the same shapes in its own coordinates, only turned and moved:
  // they are drawn once into a pooled collector and then placed into each cell. The centre
  // shape that depends on the cell's number is drawn again for each cell.
  CollectorLease lease;
  std::vector<Shape>& drawing = (*lease).shapes;
  Graphics unplaced = Graphics::Unplaced(drawing);
  const auto draw = [&](size_t i) {
    if (isOuter) {
      RenderOuterShape(unplaced, *shapeIndex, cellSize);
    } else {
      RenderCenterShape(unplaced, *shapeIndex, cellSize, static_cast<double>(i));
    }
  };
  const bool perCell = !isOuter && CenterShapeDependsOnPosition(*shapeIndex);
  draw(0);
  dest.reserve(dest.size() + positions.size() * std::max<size_t>(drawing.size(), 1));
  for (size_t i = 0; i < positions.size(); ++i) {
    if (auto err = ctx.Err()) return Fail(std::move(*err));
    if (perCell && i > 0) {
      drawing.clear();
      draw(i);
    }
    const auto n = static_cast<int64_t>(i);
    Transform t;
    t.x = static_cast<double>(wrapAdd(x, wrapMul(cell, positions[i].Column)));
    t.y = static_cast<double>(wrapAdd(y, wrapMul(cell, positions[i].Row)));
    t.size = cellSize;
    t.rotation = CellRotation(rotates ? rotation : -1, n);
    PlaceShapes(t, drawing, dest);
  }
  return {};
}

namespace {

// The key of the shapes that renderShape makes for a kind: what they depend on, packed, with
// the shape digit and the turn reduced as the catalogue and the placement reduce them. 0 where
// the numbers do not fit (grids beyond 16 million pixels). Bits 1 to 8 (kind, shape, turn)
// tell the drawings of one grid apart; the memos take their slot from them.
uint64_t drawingKey(size_t kind, bool isOuter, int64_t shapeDigit, int64_t rotationDigit, int64_t x,
                    int64_t y, int64_t cell) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  if (x != y || x < 0 || x >= kLimit || cell < 0 || cell >= kLimit || shapeDigit < 0) return 0;
  const int64_t shape = isOuter ? OuterShapeNumber(shapeDigit) : CenterShapeNumber(shapeDigit);
  const int64_t turn = rotationDigit >= 0 ? rotationDigit % 4 : 0;
  return 1 | uint64_t{kind} << 1 | static_cast<uint64_t>(shape) << 3 |
         static_cast<uint64_t>(turn) << 7 | static_cast<uint64_t>(x) << 9 |
         static_cast<uint64_t>(cell) << 33;
}

}  // namespace

namespace {

// The ways out of generateIcon other than an icon, out of line (see hueTooShort).
[[gnu::noinline]] Result<IconPtr> failWith(Error err) {
  return Fail(std::move(err));
}
[[gnu::noinline]] Result<IconPtr> failWithin(std::string_view what, Error cause) {
  return Fail(Failure("icon generation", what, std::move(cause)));
}

}  // namespace

std::span<const ShapeKind> ShapeKinds() {
  static constexpr std::array<ShapeKind, 3> kinds = {{
      {"sides", kSideShapeDigit, kSideRotationDigit, kSideCells, true},
      {"corners", kCornerShapeDigit, kCornerRotationDigit, kCornerCells, true},
      {"center", kCenterShapeDigit, -1, kCenterCells, false},
  }};
  return kinds;
}

Result<IconPtr> generateIcon(const Context& ctx, const std::shared_ptr<const ColorConfig>& config,
                             std::string_view hash, double size) {
  if (auto err = ctx.Err()) return failWith(std::move(*err));

  const Grid grid = computeGrid(size, config->IconPadding);

  auto hue = extractHue(hash);
  if (!hue) return failWithin("", std::move(hue.error()));

  const std::array<Color, 5> availableColors = MakeColorTheme(*hue, *config);
  std::array<int, 3> selected{};
  if (auto status = chooseColors(hash, availableColors.size(), selected); !status) {
    return failWith(std::move(status.error()));
  }

  // Built in the storage of an icon dropped earlier on this thread, when there is one.
  RecycledIcon icon = NewRecycledIcon();
  std::vector<ShapeGroup>& groups = icon->Shapes;
  if (groups.capacity() == 0) groups.reserve(3);

  if (auto err = ctx.Err()) return failWith(std::move(*err));

  // What failed, within the icon's generation, for each kind.
  static constexpr std::array<std::string_view, 3> kFailures = {"side shapes rendering failed",
                                                                "corner shapes rendering failed",
                                                                "center shapes rendering failed"};
  const std::span<const ShapeKind> kinds = ShapeKinds();
  // Shapes of recent drawings on this thread, shared with every group that shows one of them.
  thread_local DrawingMemo<ShapeList, 256> drawings;
  // The theme's colours share one hue; each is painted once, when a group first takes it.
  const HuePainter painter(availableColors[0].H);
  std::array<std::optional<RGBA>, availableColors.size()> painted;
  // Groups kept with the storage come first, to be written over; a kind that draws nothing
  // leaves its place to the next.
  size_t made = 0;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const ShapeKind& kind = kinds[k];
    ShapeGroup& group = made < groups.size() ? groups[made] : groups.emplace_back();
    const auto shapeDigit = util::ParseHex(hash, kind.shapeDigit, 1);
    const auto rotationDigit =
        kind.rotationDigit >= 0 ? util::ParseHex(hash, kind.rotationDigit, 1) : Result<int64_t>(-1);
    const uint64_t key =
        shapeDigit && rotationDigit
            ? drawingKey(k, kind.isOuter, *shapeDigit, *rotationDigit, grid.X, grid.X, grid.Cell)
            : 0;
    if (const ShapeList* known = key != 0 ? drawings.Find(key) : nullptr) {
      // The context is asked before each cell, as when the cells are drawn.
      for (size_t i = 0; i < kind.cells.size(); ++i) {
        if (auto err = ctx.Err()) return failWithin(kFailures[k], std::move(*err));
      }
      group.Shapes = *known;
    } else {
      std::vector<Shape> shapes;
      auto status = renderShape(ctx, hash, kind.shapeDigit, kind.rotationDigit, kind.cells, grid.X,
                                grid.X, grid.Cell, kind.isOuter, shapes);
      if (!status) return failWithin(kFailures[k], std::move(status.error()));
      group.Shapes = ShapeList(std::move(shapes));
      if (key != 0) drawings.Keep(key) = group.Shapes;
    }
    if (!group.Shapes.empty()) {
      const auto index = static_cast<size_t>(selected[k]);
      group.Color = availableColors[index];
      if (!painted[index]) painted[index] = painter.Paint(group.Color);
      group.Painted = painted[index];
      // A kept group has held this kind before, nearly always: its text is already there.
      if (group.ShapeType != kind.type) group.ShapeType = kind.type;
      group.DrawingKey = key;
      ++made;
    }
  }
  groups.resize(made);

  icon->Hash.append(hash);  // a new or recycled icon has no hash yet
  icon->Size = size;
  icon->Config = config;
  return ShareRecycledIcon(std::move(icon));
}

}  // namespace quiltmark::engine
