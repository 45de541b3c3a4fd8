// Cost of writing one typical 200 px icon as SVG: a fresh renderer, the three shape groups
// replayed as the library replays a model, then the document.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "renderer/svg.hpp"

namespace {

using quiltmark::renderer::Point;
using quiltmark::renderer::SVGRenderer;

struct Shape {
  bool circle = false;
  std::vector<Point> points;  // polygon corners
  Point topLeft;              // circle
  double size = 0;
  bool invert = false;
};

struct Group {
  std::string color;
  std::vector<Shape> shapes;
};

// Cells of 42 px from (16, 16), as a 200 px icon with the default padding lays them out.
constexpr double kCell = 42;
constexpr double kOrigin = 16;

Point At(int col, int row, double dx, double dy) {
  return {kOrigin + col * kCell + dx, kOrigin + row * kCell + dy};
}

std::vector<Group> TypicalIcon() {
  std::vector<Group> groups(3);
  groups[0].color = "#5b8fd1";
  const int sides[8][2] = {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}};
  for (int i = 0; i < 8; ++i) {
    const auto [c, r] = sides[i];
    Shape s;
    if (i % 2 == 0) {  // lower-left half triangle
      s.points = {At(c, r, kCell, kCell), At(c, r, 0, kCell), At(c, r, 0, 0)};
    } else {  // rhombus
      s.points = {At(c, r, kCell * 0.5, 0), At(c, r, kCell, kCell * 0.5),
                  At(c, r, kCell * 0.5, kCell), At(c, r, 0, kCell * 0.5)};
    }
    groups[0].shapes.push_back(s);
  }
  groups[1].color = "#2d4a6e";
  const int corners[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  for (const auto& [c, r] : corners) {
    Shape s;
    s.points = {At(c, r, kCell, kCell), At(c, r, 0, kCell), At(c, r, 0, kCell * 0.5)};
    groups[1].shapes.push_back(s);
  }
  groups[2].color = "#c2d6f0";
  const double k = kCell * 0.42;
  const int centre[3][2] = {{1, 1}, {2, 1}, {2, 2}};
  for (const auto& [c, r] : centre) {
    Shape s;
    s.points = {At(c, r, 0, 0), At(c, r, kCell, 0), At(c, r, kCell, kCell - 2 * k),
                At(c, r, kCell - k, kCell), At(c, r, 0, kCell)};
    groups[2].shapes.push_back(s);
  }
  Shape circle;
  circle.circle = true;
  circle.topLeft = At(1, 2, kCell * 0.4, kCell * 0.4);
  circle.size = kCell * 1.2;
  groups[2].shapes.push_back(circle);
  return groups;
}

void BM_SVGTypicalIcon(benchmark::State& state) {
  const bool background = state.range(0) != 0;
  const std::vector<Group> groups = TypicalIcon();
  for (auto _ : state) {
    SVGRenderer r(200);
    if (background) r.SetBackground("#ffffff", 1);
    for (const auto& g : groups) {
      r.BeginShape(g.color);
      for (const auto& s : g.shapes) {
        if (s.circle) {
          r.AddCircle(s.topLeft, s.size, s.invert);
        } else {
          r.AddPolygon(s.points);
        }
      }
      r.EndShape();
    }
    std::string doc = r.ToSVG();
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_SVGTypicalIcon)->ArgName("background")->Arg(0)->Arg(1);

void BM_SVGAppendValue(benchmark::State& state) {
  const double values[] = {16, 58.5, 123.25, 7.04, 199.95, 0.5, 42, 86.36};
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    out.clear();
    for (double v : values) quiltmark::renderer::svgAppendValue(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SVGAppendValue);

}  // namespace

BENCHMARK_MAIN();
