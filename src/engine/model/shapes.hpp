#pragma once
// The fixed shape catalogue and the drawing context that places a shape into one grid cell.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/model/icon.hpp"
#include "engine/model/point.hpp"
#include "engine/model/renderer.hpp"
#include "engine/model/transform.hpp"

namespace quiltmark::engine {

// Draws cell-space shapes into a Renderer after the cell's rotation and translation.
// Lives for one cell; keeps nothing between calls.
class Graphics {
 public:
  Graphics(Renderer& renderer, Transform transform)
      : renderer(&renderer), currentTransform(transform) {}
  // Records what the catalogue draws in the cell's own coordinates, before any placement, into
  // `shapes`: polygons with their corners as given (reversed when inverted), circles with the
  // top-left corner of their box. PlaceShapes puts such a drawing into any cell with the very
  // numbers that a Graphics over that cell's transform gives, so that a kind of shape, which
  // every cell of the kind draws alike, is drawn once rather than once per cell.
  static Graphics Unplaced(std::vector<Shape>& shapes) {
    Graphics g(Transform{});
    g.unplaced_ = &shapes;
    return g;
  }

  // An inverted polygon is handed over with its corners in reverse order.
  void AddPolygon(std::span<const Point> points, bool invert = false);
  void AddCircle(double x, double y, double size, bool invert = false);
  void AddRectangle(double x, double y, double w, double h, bool invert = false);
  // r (0 to 3) names the corner of the box that is left out: top-right, bottom-right,
  // bottom-left, top-left. Any other r draws nothing.
  void AddTriangle(double x, double y, double w, double h, int r, bool invert = false);
  void AddRhombus(double x, double y, double w, double h, bool invert = false);

  Renderer* renderer;  // none while recording unplaced shapes
  Transform currentTransform;

 private:
  explicit Graphics(Transform transform) : renderer(nullptr), currentTransform(transform) {}
  std::vector<Shape>* unplaced_ = nullptr;
};

// Appends the shapes of a drawing made through Graphics::Unplaced, placed by t.
void PlaceShapes(const Transform& t, std::span<const Shape> drawing, std::vector<Shape>& out);

// Inline, so that the transform goes straight into place rather than through the stack.
inline Graphics NewGraphicsWithTransform(Renderer& renderer, Transform transform) {
  return Graphics(renderer, transform);
}

// The catalogue entry a shape index names: outer shapes repeat every 4 indexes, centre shapes
// every 14. A negative remainder names no shape.
inline int64_t OuterShapeNumber(int64_t shapeIndex) {
  return shapeIndex % 4;
}
inline int64_t CenterShapeNumber(int64_t shapeIndex) {
  return shapeIndex % 14;
}

// Outer shape shapeIndex modulo 4 (side and corner cells); a negative remainder draws nothing.
void RenderOuterShape(Graphics& g, int64_t shapeIndex, double cell);
// Centre shape shapeIndex modulo 14; positionIndex is the centre cell's number (0 to 3),
// which only shape 13 looks at. A negative remainder draws nothing.
void RenderCenterShape(Graphics& g, int64_t shapeIndex, double cell, double positionIndex);
// Whether RenderCenterShape draws differently in different centre cells: only shape 13 does,
// which draws in the first cell alone.
bool CenterShapeDependsOnPosition(int64_t shapeIndex);

}  // namespace quiltmark::engine
