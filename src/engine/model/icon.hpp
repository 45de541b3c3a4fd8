#pragma once
// The icon model: coloured groups of placed polygons and circles. Never changed once made.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/color.hpp"
#include "engine/model/config.hpp"
#include "engine/model/point.hpp"
#include "engine/model/point_list.hpp"
#include "engine/model/transform.hpp"

namespace quiltmark::engine {

// The two shape type texts.
inline constexpr std::string_view kPolygonType = "polygon";
inline constexpr std::string_view kCircleType = "circle";

struct Shape {
  // Written out so that a new shape is not zero-filled first: its members set themselves.
  Shape() {}
  Shape(std::string_view type, PointList&& points) : Type(type), Points(std::move(points)) {}
  // A polygon of n corners left unset, for a caller that writes every one of them next.
  Shape(std::string_view type, size_t corners, PointList::ForOverwrite unset)
      : Type(type), Points(corners, unset) {}
  Shape(std::string_view type, Point topLeft, double size, bool invert)
      : Type(type), Invert(invert), CircleX(topLeft.X), CircleY(topLeft.Y), CircleSize(size) {}

  // "polygon" or "circle". A view of a text that lives as long as the program (a literal):
  // a shape then owns nothing but its points, which keeps it small and cheap to drop.
  std::string_view Type;
  PointList Points;                 // polygon: corners in icon coordinates, owned by this shape
  engine::Transform Transform;      // always zero: placement is already applied
  bool Invert = false;              // circle only
  double CircleX = 0, CircleY = 0;  // circle: top-left of its bounding square
  double CircleSize = 0;            // circle: diameter
};

// The shapes of one group, never changed once made. The generator hands one list to every
// group that shows the same drawing (see ShapeGroup::DrawingKey), so that a new icon copies no
// shapes and an icon in the cache holds a pointer per group rather than the shapes themselves.
class ShapeList {
 public:
  ShapeList() = default;
  // A list of these shapes alone, as a model built by hand or a new drawing has.
  ShapeList(std::vector<Shape> shapes)  // NOLINT(google-explicit-constructor): a list is one
      : shapes_(std::make_shared<const std::vector<Shape>>(std::move(shapes))) {}
  ShapeList(std::initializer_list<Shape> shapes) : ShapeList(std::vector<Shape>(shapes)) {}

  size_t size() const { return shapes_ ? shapes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Shape* begin() const { return shapes_ ? shapes_->data() : nullptr; }
  const Shape* end() const { return begin() + size(); }
  const Shape& operator[](size_t i) const { return (*shapes_)[i]; }
  operator std::span<const Shape>() const {  // NOLINT(google-explicit-constructor)
    return {begin(), size()};
  }

 private:
  std::shared_ptr<const std::vector<Shape>> shapes_;
};

struct ShapeGroup {
  engine::Color Color;
  ShapeList Shapes;
  std::string ShapeType;  // "sides", "corners" or "center"
  // Set by the generator: two groups with the same key other than 0 hold the same shapes (the
  // key names the drawing and the cells it was placed into), so that a writer may reuse what
  // it wrote for the one when it meets the other. 0 for groups made any other way.
  uint64_t DrawingKey = 0;
  // Color.Paint(), worked out once by the generator, so that every output of an icon (a cached
  // one is written many times) need not convert its colours again. Unset in groups made any
  // other way.
  std::optional<RGBA> Painted = std::nullopt;

  // What a renderer paints the group's shapes with.
  RGBA Paint() const { return Painted ? *Painted : Color.Paint(); }
};

struct Icon {
  std::string Hash;
  double Size = 0;
  // The generator's colour settings, shared by every icon it makes (never changed).
  std::shared_ptr<const ColorConfig> Config;
  std::vector<ShapeGroup> Shapes;
};

using IconPtr = std::shared_ptr<const Icon>;

}  // namespace quiltmark::engine
