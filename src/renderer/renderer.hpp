#pragma once
// The drawing contract through which an icon model becomes an output format, and the
// path recorder that both concrete renderers share.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/color.hpp"
#include "engine/model/point.hpp"

namespace quiltmark::renderer {

using engine::Point;

enum PathCommandType : int {
  MoveToCommand = 0,
  LineToCommand = 1,
  CurveToCommand = 2,
  ClosePathCommand = 3,
};

struct PathCommand {
  PathCommandType Type = MoveToCommand;
  std::vector<Point> Points;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void AddCircle(Point topLeft, double size, bool invert) = 0;
  virtual void AddPolygon(std::span<const Point> points) = 0;
  virtual void AddRectangle(double x, double y, double width, double height) = 0;
  virtual void AddTriangle(Point p1, Point p2, Point p3) = 0;
  virtual void BeginShape(std::string_view color) = 0;
  // BeginShape for a colour given by its components, as the library's replay hands them
  // over: by default its text ("#rrggbb", or "#rrggbbaa" when not opaque) goes to
  // BeginShape; a renderer that works with the components themselves takes them as they are.
  virtual void BeginShapeColor(const engine::RGBA& color);
  virtual void Clear() = 0;
  virtual void ClosePath() = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x, double y) = 0;
  virtual void EndShape() = 0;
  virtual void Fill(std::string_view color) = 0;
  virtual int64_t GetSize() const = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void SetBackground(std::string_view fillColor, double opacity) = 0;
  // Clips the whole picture, background and shapes, to the icon's square with corners rounded
  // by fraction × size: 0 is no clip, 0.5 a circle; NaN counts as 0 and more than 0.5 as 0.5.
  virtual void SetCornerRadius(double fraction) = 0;
  virtual void Stroke(std::string_view color, double width) = 0;
};

// A corner radius as the renderers draw it: within [0, 0.5], and 0 for NaN.
inline double DrawnCornerRadius(double fraction) {
  if (!(fraction > 0)) return 0;
  return fraction < 0.5 ? fraction : 0.5;
}

// What both concrete renderers share: size, current colour, background and the recorded
// path. A concrete renderer owns one and passes on every operation it does not define.
// Its operations never dispatch back into the concrete renderer.
class BaseRenderer final : public Renderer {
 public:
  explicit BaseRenderer(int64_t iconSize);
  // Makes this the same as BaseRenderer(iconSize), keeping the storage of its texts and path.
  void Reset(int64_t iconSize) {
    Clear();
    iconSize_ = iconSize;
    pathStart_ = currentPos_ = Point{};
  }

  void AddCircle(Point topLeft, double size, bool invert) override;
  void AddPolygon(std::span<const Point> points) override;
  void AddRectangle(double x, double y, double width, double height) override;
  void AddTriangle(Point p1, Point p2, Point p3) override;
  void BeginShape(std::string_view color) override;
  void Clear() override;
  void ClosePath() override;
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) override;
  void EndShape() override {}
  void Fill(std::string_view) override {}
  int64_t GetSize() const override { return iconSize_; }
  void LineTo(double x, double y) override;
  void MoveTo(double x, double y) override;
  void SetBackground(std::string_view fillColor, double opacity) override;
  void SetCornerRadius(double fraction) override { cornerRadius_ = DrawnCornerRadius(fraction); }
  void Stroke(std::string_view, double) override {}

  const std::vector<PathCommand>& GetCurrentPath() const { return currentPath_; }
  const std::string& GetCurrentColor() const { return currentColor_; }
  std::pair<std::string, double> GetBackground() const { return {background_, backgroundOp_}; }
  std::string_view BackgroundColor() const { return background_; }
  double BackgroundOpacity() const { return backgroundOp_; }
  // The clip's corner radius as a fraction of the size, within [0, 0.5]; 0 when not clipped.
  double CornerRadius() const { return cornerRadius_; }

 private:
  int64_t iconSize_;
  std::string currentColor_;
  std::string background_;
  double backgroundOp_ = 0;
  double cornerRadius_ = 0;
  std::vector<PathCommand> currentPath_;
  Point pathStart_;
  Point currentPos_;
};

// Where each concrete renderer starts: it owns the shared recorder and passes it the path
// operations, the size and the operations it does not draw; it defines its drawing calls, its
// colours and its background itself, and extends Clear.
class RecordingRenderer : public Renderer {
 public:
  void AddRectangle(double x, double y, double w, double h) override {
    base_.AddRectangle(x, y, w, h);
  }
  void AddTriangle(Point p1, Point p2, Point p3) override { base_.AddTriangle(p1, p2, p3); }
  void Clear() override { base_.Clear(); }
  void ClosePath() override { base_.ClosePath(); }
  void CurveTo(double x1, double y1, double x2, double y2, double x, double y) override {
    base_.CurveTo(x1, y1, x2, y2, x, y);
  }
  void EndShape() override {}
  void Fill(std::string_view color) override { base_.Fill(color); }
  int64_t GetSize() const override { return base_.GetSize(); }
  void LineTo(double x, double y) override { base_.LineTo(x, y); }
  void MoveTo(double x, double y) override { base_.MoveTo(x, y); }
  void SetCornerRadius(double fraction) override { base_.SetCornerRadius(fraction); }
  void Stroke(std::string_view color, double width) override { base_.Stroke(color, width); }

  const BaseRenderer& Base() const { return base_; }

 protected:
  explicit RecordingRenderer(int64_t iconSize) : base_(iconSize) {}

  BaseRenderer base_;
};

}  // namespace quiltmark::renderer
