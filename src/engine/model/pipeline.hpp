#pragma once
// Building one icon model from a hash: hue, theme, colour choice and the placed shapes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "base/pool.hpp"
#include "engine/model/color.hpp"
#include "engine/model/config.hpp"
#include "engine/model/icon.hpp"
#include "engine/model/renderer.hpp"
#include "engine/model/transform.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

// Expects a hash that IsValidHash accepts and a size the caller has already checked.
Result<IconPtr> generateIcon(const Context& ctx, const std::shared_ptr<const ColorConfig>& config,
                             std::string_view hash, double size);

Result<double> extractHue(std::string_view hash);
Result<std::vector<int>> selectColors(std::string_view hash,
                                      const std::vector<Color>& availableColors);

// The 4 x 4 grid laid into an icon of the given size, in whole pixels.
struct Grid {
  int64_t Padding = 0;
  double IconSize = 0;
  int64_t Cell = 0;
  int64_t X = 0;  // left and top of the grid
};
Grid computeGrid(double size, double iconPadding);

struct CellPosition {
  int Column = 0;
  int Row = 0;
};

// The quarter turns of the n-th cell of a kind, in drawing order: from the kind's rotation digit
// on, or from 0 for a kind without one (a negative digit).
inline int CellRotation(int64_t rotationDigit, int64_t n) {
  return static_cast<int>(rotationDigit >= 0 ? (rotationDigit + n) % 4 : n % 4);
}

// The three kinds of shape, in drawing order: the hash positions that choose the shape and the
// first cell's turn (-1: none), the cells in drawing order, and the catalogue (outer or centre).
struct ShapeKind {
  std::string_view type;  // the group's ShapeType
  int64_t shapeDigit;
  int64_t rotationDigit;
  std::span<const CellPosition> cells;
  bool isOuter;
};
std::span<const ShapeKind> ShapeKinds();
// The hash position of the first of the three colour choices (sides, corners, centre).
inline constexpr int64_t kFirstColorDigit = 8;

// Draws one kind of shape into every cell of `positions` and appends the shapes to dest.
// A negative rotationHashIndex means the cells turn 0, 1, 2, 3... quarter turns.
Status renderShape(const Context& ctx, std::string_view hash, int64_t shapeHashIndex,
                   int64_t rotationHashIndex, std::span<const CellPosition> positions, int64_t x,
                   int64_t y, int64_t cell, bool isOuter, std::vector<Shape>& dest);

// Records what the catalogue draws as Shape values.
class shapeCollector final : public Renderer {
 public:
  shapeCollector() { shapes.reserve(8); }
  void AddCircle(Point topLeft, double size, bool invert) override;
  void AddPolygon(PointList&& points) override;
  // Empties the list but keeps its storage.
  void Reset() { shapes.clear(); }

  std::vector<Shape> shapes;
};

// The process-wide pool of collectors. Each thread keeps one idle collector of its own, so the
// common take/give-back pair touches no lock.
using CollectorPool = util::Pool<shapeCollector, /*kThreadSlot=*/true>;

CollectorPool& shapeCollectorPool();

}  // namespace quiltmark::engine
