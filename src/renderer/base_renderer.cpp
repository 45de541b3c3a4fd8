#include <array>

#include "renderer/renderer.hpp"

namespace quiltmark::renderer {

namespace {

// Control-point distance of a cubic quarter circle, as a fraction of its radius.
constexpr double kBezierCircle = 0.5522847498307936;

}  // namespace

void Renderer::BeginShapeColor(const engine::RGBA& color) {
  char text[engine::kMaxColorTextBytes];
  BeginShape(std::string_view(text, engine::WriteColorText(color, text)));
}

BaseRenderer::BaseRenderer(int64_t iconSize) : iconSize_(iconSize) {}

void BaseRenderer::MoveTo(double x, double y) {
  currentPos_ = Point{x, y};
  pathStart_ = currentPos_;
  currentPath_.push_back(PathCommand{MoveToCommand, {currentPos_}});
}

void BaseRenderer::LineTo(double x, double y) {
  currentPos_ = Point{x, y};
  currentPath_.push_back(PathCommand{LineToCommand, {currentPos_}});
}

void BaseRenderer::CurveTo(double x1, double y1, double x2, double y2, double x, double y) {
  currentPos_ = Point{x, y};
  currentPath_.push_back(PathCommand{CurveToCommand, {Point{x1, y1}, Point{x2, y2}, currentPos_}});
}

void BaseRenderer::ClosePath() {
  currentPos_ = pathStart_;
  currentPath_.push_back(PathCommand{ClosePathCommand, {}});
}

void BaseRenderer::AddPolygon(std::span<const Point> points) {
  if (points.empty()) return;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
  ClosePath();
}

// Both helpers below go through this class's own AddPolygon: a concrete renderer that
// forwards them here only records path commands, never output.
void BaseRenderer::AddRectangle(double x, double y, double width, double height) {
  const std::array<Point, 4> corners = {
      {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}};
  AddPolygon(corners);
}

void BaseRenderer::AddTriangle(Point p1, Point p2, Point p3) {
  const std::array<Point, 3> corners = {p1, p2, p3};
  AddPolygon(corners);
}

// Four clockwise quarter arcs from the rightmost point; the path recorder has no notion of
// holes, so `invert` plays no part here.
void BaseRenderer::AddCircle(Point topLeft, double size, bool /*invert*/) {
  const double r = size * 0.5;
  const double cx = topLeft.X + r;
  const double cy = topLeft.Y + r;
  const double k = kBezierCircle;
  MoveTo(cx + r, cy);
  CurveTo(cx + r, cy + r * k, cx + r * k, cy + r, cx, cy + r);
  CurveTo(cx - r * k, cy + r, cx - r, cy + r * k, cx - r, cy);
  CurveTo(cx - r, cy - r * k, cx - r * k, cy - r, cx, cy - r);
  CurveTo(cx + r * k, cy - r, cx + r, cy - r * k, cx + r, cy);
  ClosePath();
}

void BaseRenderer::BeginShape(std::string_view color) {
  currentColor_.assign(color);
  currentPath_.clear();
}

void BaseRenderer::SetBackground(std::string_view fillColor, double opacity) {
  background_.assign(fillColor);
  backgroundOp_ = opacity;
}

// The pen position survives on purpose: only the recorded path and the drawing settings (colour,
// background, clip) reset.
void BaseRenderer::Clear() {
  currentPath_.clear();
  currentColor_.clear();
  background_.clear();
  backgroundOp_ = 0;
  cornerRadius_ = 0;
}

}  // namespace quiltmark::renderer
