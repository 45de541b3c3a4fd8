#pragma once
// The SVG writer: one path of data per colour, written as one single-line document.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/renderer.hpp"

namespace quiltmark::renderer {

inline constexpr int svgCoordinatePrecision = 10;      // path numbers are rounded to tenths
inline constexpr size_t svgBaseOverheadBytes = 150;    // document pre-size
inline constexpr size_t svgBackgroundRectBytes = 100;  // added when a background may be written
inline constexpr size_t svgPathOverheadBytes = 50;     // added per colour with a path

// Appends value rounded to tenths (halves upwards): "12", "7.5", "-2.2", never "-0".
void svgAppendValue(std::string& out, double value);

class SVGPath {
 public:
  void AddPolygon(std::span<const Point> points);
  void AddCircle(Point topLeft, double size, bool counterClockwise);
  const std::string& DataString() const { return data_; }
  // Empties the data but keeps its storage.
  void Clear() { data_.clear(); }

 private:
  std::string data_;
};

class SVGRenderer final : public Renderer {
 public:
  explicit SVGRenderer(int64_t iconSize);
  // A copy draws into its own paths, never into those of the renderer it was copied from.
  SVGRenderer(const SVGRenderer& other) = default;
  SVGRenderer& operator=(const SVGRenderer& other) = default;
  SVGRenderer(SVGRenderer&&) noexcept = default;
  SVGRenderer& operator=(SVGRenderer&&) noexcept = default;

  // Own operations.
  void AddCircle(Point topLeft, double size, bool invert) override;
  void AddPolygon(std::span<const Point> points) override;
  void BeginShape(std::string_view color) override;
  void EndShape() override {}
  void SetBackground(std::string_view fillColor, double opacity) override;

  // Passed on to the base renderer.
  void AddRectangle(double x, double y, double w, double h) override {
    base_.AddRectangle(x, y, w, h);
  }
  void AddTriangle(Point p1, Point p2, Point p3) override { base_.AddTriangle(p1, p2, p3); }
  void Clear() override { base_.Clear(); }
  void ClosePath() override { base_.ClosePath(); }
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) override {
    base_.CurveTo(x1, y1, x2, y2, x, y);
  }
  void Fill(std::string_view color) override { base_.Fill(color); }
  int64_t GetSize() const override { return base_.GetSize(); }
  void LineTo(double x, double y) override { base_.LineTo(x, y); }
  void MoveTo(double x, double y) override { base_.MoveTo(x, y); }
  void Stroke(std::string_view color, double width) override { base_.Stroke(color, width); }

  const BaseRenderer& Base() const { return base_; }

  // The whole document; may be called any time, changes nothing.
  std::string ToSVG() const;

  // Makes this a new, empty renderer of the given size that keeps the storage of its paths,
  // so that a caller writing many documents one after another need not allocate it again.
  void Reset(int64_t iconSize);

 private:
  SVGPath* getCurrentPath();

  struct ColorPath {
    std::string color;  // exactly as passed to BeginShape
    SVGPath path;
  };
  static constexpr size_t kNoPath = static_cast<size_t>(-1);

  BaseRenderer base_;
  // One entry per colour in the order of first use, which is the order of the document. An
  // icon has at most three colours: a linear search by text beats hashing them.
  std::vector<ColorPath> paths_;
  // Entries that a Reset emptied, with their storage, for the next colours to take.
  std::vector<ColorPath> spare_;
  // The entry of the base renderer's current colour, valid while that colour is not empty:
  // only BeginShape sets the colour. An index, so that copies need no fixing up.
  size_t current_ = kNoPath;
};

}  // namespace quiltmark::renderer
