/*
 * Checks how a finished engine model is turned into drawing calls and then into SVG or PNG. Models
 * are built by hand, so the expected output does not depend on how the engine derives shapes from
 * a hash. One group of tests replays a model into CallLog through renderToRenderer and compares
 * the recorded lines; the other wraps a model with newIcon and uses the public ToSVG and ToPNG.
 * Errors are followed along the same path, from the bare replay error to the one a caller of Icon
 * receives.
 */
#include "quiltmark/icon.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/model/color.hpp"
#include "engine/model/icon.hpp"
#include "library/icon_internal.hpp"
#include "renderer/renderer.hpp"

namespace quiltmark {
namespace {

using engine::Point;

// Writes every call it receives as one line, so a test can compare the whole replay.
class CallLog final : public renderer::Renderer {
 public:
  // Kept in the order received; tests compare the whole list or look at its first and last
  // entries.
  std::vector<std::string> calls;

  // The suffix appears only for inverted circles, so a lost or added flag changes the recorded
  // line.
  void AddCircle(Point p, double size, bool invert) override {
    std::string s = "AddCircle ";
    s.append(num(p.X)).append(",").append(num(p.Y)).append(" ").append(num(size));
    calls.push_back(s.append(invert ? " invert" : ""));
  }
  void AddPolygon(std::span<const Point> points) override {
    std::string s = "AddPolygon";
    for (const Point& p : points) s.append(" ").append(num(p.X)).append(",").append(num(p.Y));
    calls.push_back(s);
  }
  void BeginShape(std::string_view color) override {
    calls.push_back(std::string("BeginShape ").append(color));
  }
  void EndShape() override { calls.push_back("EndShape"); }
  void SetBackground(std::string_view color, double opacity) override {
    calls.push_back(std::string("SetBackground ").append(color).append(" ").append(num(opacity)));
  }
  void SetCornerRadius(double fraction) override {
    calls.push_back("SetCornerRadius " + num(fraction));
  }
  // Nothing else may be called by the replay.
  void AddRectangle(double, double, double, double) override { calls.push_back("AddRectangle"); }
  void AddTriangle(Point, Point, Point) override { calls.push_back("AddTriangle"); }
  void Clear() override { calls.push_back("Clear"); }
  void ClosePath() override { calls.push_back("ClosePath"); }
  void CurveTo(double, double, double, double, double, double) override {
    calls.push_back("CurveTo");
  }
  void Fill(std::string_view) override { calls.push_back("Fill"); }
  // Leaves no line in the log, because a const method cannot append to calls.
  int64_t GetSize() const override { return 0; }
  void LineTo(double, double) override { calls.push_back("LineTo"); }
  void MoveTo(double, double) override { calls.push_back("MoveTo"); }
  void Stroke(std::string_view, double) override { calls.push_back("Stroke"); }

 private:
  // Shortens the six decimals of std::to_string so that expectations stay readable: 7.25 becomes
  // "7.250000" and then "7.25", while 10 becomes "10.000000", "10." and finally "10". The decimal
  // point stops the search for zeros, so the zeros of a whole number such as 10 survive.
  static std::string num(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
};

// Accepts any number of points, even none, because the failure cases need polygons that the replay
// must refuse.
engine::Shape polygon(std::vector<Point> points) {
  engine::Shape s;
  s.Type = "polygon";
  s.Points = std::move(points);
  return s;
}

// The position is the top-left corner of the circle's bounding box and size is its diameter. In
// the SVG test, (4, 1) with size 2 gives an outline that starts at (4, 2) with radius 1.
engine::Shape circle(double x, double y, double size, bool invert) {
  engine::Shape s;
  s.Type = "circle";
  s.CircleX = x;
  s.CircleY = y;
  s.CircleSize = size;
  s.Invert = invert;
  return s;
}

engine::ShapeGroup group(engine::Color color, std::vector<engine::Shape> shapes, const char* type) {
  return engine::ShapeGroup{color, std::move(shapes), type};
}

// A model of size 10: a red triangle with a hole cut by a circle, then a black square.
std::shared_ptr<engine::Icon> smallModel(std::optional<engine::Color> background) {
  auto config = std::make_shared<engine::ColorConfig>(engine::DefaultColorConfig());
  // An empty optional means no background, and the replay then makes no SetBackground call.
  config->BackColor = background;
  auto model = std::make_shared<engine::Icon>();
  model->Hash = "0123456789abcdef0123456789abcdef01234567";
  model->Size = 10.9;  // truncated to 10 for the renderers
  model->Config = config;
  model->Shapes.push_back(group(engine::NewColorRGBA(255, 0, 0, 255),
                                {polygon({{0, 0}, {10, 0}, {5, 7.25}}), circle(4, 1, 2, true)},
                                "sides"));
  model->Shapes.push_back(group(engine::NewColorRGBA(0, 0, 0, 255),
                                {polygon({{6, 6}, {9, 6}, {9, 9}, {6, 9}})}, "corners"));
  return model;
}

// Fixes the sequence that a renderer can rely on: the background first, then for each group
// BeginShape, its shapes in model order and EndShape. Comparing the full list also catches extra
// calls.
TEST(LibraryIconTest, ReplaysTheModelInOrder) {
  CallLog log;
  ASSERT_TRUE(renderToRenderer(log, *smallModel(engine::NewColorRGBA(255, 255, 255, 255))));
  EXPECT_EQ(log.calls, (std::vector<std::string>{
                           "SetBackground #ffffff 1",
                           "BeginShape #ff0000",
                           "AddPolygon 0,0 10,0 5,7.25",
                           "AddCircle 4,1 2 invert",
                           "EndShape",
                           "BeginShape #000000",
                           "AddPolygon 6,6 9,6 9,9 6,9",
                           "EndShape",
                       }));
}

// The clip is set before anything is drawn, and only for rounded corners: a square icon's
// replay above makes no such call.
TEST(LibraryIconTest, RoundedCornersAreSetFirst) {
  auto model = smallModel(engine::NewColorRGBA(255, 255, 255, 255));
  // Works on a copy of the model's configuration, so that the corner radius is the only difference
  // and the white background still produces the second call.
  auto config = std::make_shared<engine::ColorConfig>(*model->Config);
  config->CornerRadius = 0.25;
  model->Config = config;
  CallLog log;
  ASSERT_TRUE(renderToRenderer(log, *model));
  // Guards the indexing below, which would be undefined on a shorter list.
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0], "SetCornerRadius 0.25");
  EXPECT_EQ(log.calls[1], "SetBackground #ffffff 1");
}

TEST(LibraryIconTest, NoBackgroundMeansNoSetBackground) {
  CallLog log;
  ASSERT_TRUE(renderToRenderer(log, *smallModel(std::nullopt)));
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.front(), "BeginShape #ff0000");
}

TEST(LibraryIconTest, TranslucentBackgroundPassesItsAlphaAsOpacity) {
  CallLog log;
  // Alpha 51 is 0x33, and 51 / 255 = 0.2. The colour text keeps its alpha digits and the opacity
  // is passed as well, so a renderer receives the same transparency in both forms.
  ASSERT_TRUE(renderToRenderer(log, *smallModel(engine::NewColorRGBA(0, 0, 0, 51))));
  EXPECT_EQ(log.calls.front(), "SetBackground #00000033 0.2");
}

TEST(LibraryIconTest, BadShapesStopTheReplay) {
  struct Case {
    const char* name;
    engine::Shape bad;
    std::string want;
  };
  engine::Shape star;
  star.Type = "star";
  const std::vector<Case> cases = {
      {"two points", polygon({{0, 0}, {1, 1}}),
       "shape rendering failed: polygon must have at least 3 points, got 2"},
      {"no points", polygon({}),
       "shape rendering failed: polygon must have at least 3 points, got 0"},
      {"unknown type", star, "shape rendering failed: unsupported shape type: star"},
  };
  for (const auto& c : cases) {
    auto model = smallModel(std::nullopt);
    // The bad shape goes in front of the valid square of the second group. If the replay went on
    // after the error, an AddPolygon or EndShape line would follow BeginShape #000000 and the
    // check of the last call would fail.
    std::vector<engine::Shape> shapes = {c.bad};
    shapes.insert(shapes.end(), model->Shapes[1].Shapes.begin(), model->Shapes[1].Shapes.end());
    model->Shapes[1].Shapes = std::move(shapes);
    CallLog log;
    const Status st = renderToRenderer(log, *model);
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    // The text after "shape rendering failed: " comes from an inner error, which must remain
    // reachable through Unwrap.
    ASSERT_NE(st.error().Unwrap(), nullptr);
    // The failing group is begun but never ended, and nothing after it is drawn.
    EXPECT_EQ(log.calls.back(), "BeginShape #000000") << c.name;

    // Wrapping a broken model succeeds; the error appears only on rendering. It then gains a
    // second prefix that names the format, in front of the replay's own message.
    const Icon icon = newIcon(model);
    const auto svg = icon.ToSVG();
    ASSERT_FALSE(svg.has_value()) << c.name;
    EXPECT_EQ(svg.error().Message(), "quiltmark: SVG rendering failed: " + c.want) << c.name;
    const auto* kind = svg.error().As<ErrRenderFailed>();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->Format, "SVG");
    const auto png = icon.ToPNG();
    ASSERT_FALSE(png.has_value()) << c.name;
    EXPECT_EQ(png.error().Message(), "quiltmark: PNG rendering failed: " + c.want) << c.name;
  }
}

TEST(LibraryIconTest, IconWithoutModel) {
  // A default-constructed icon has no model. Both formats must report this as an error of its own
  // kind, not as a failed rendering.
  const Icon icon;
  const auto svg = icon.ToSVG();
  const auto png = icon.ToPNG();
  ASSERT_FALSE(svg.has_value());
  ASSERT_FALSE(png.has_value());
  for (const Error* e : {&svg.error(), &png.error()}) {
    EXPECT_EQ(e->Message(), "quiltmark: invalid icon: icon data is nil");
    ASSERT_NE(e->As<ErrInvalidIcon>(), nullptr);
    EXPECT_EQ(e->As<ErrInvalidIcon>()->Reason, "icon data is nil");
  }
}

TEST(LibraryIconTest, SvgOfAHandBuiltModel) {
  const Icon icon = newIcon(smallModel(engine::NewColorRGBA(255, 255, 255, 255)));
  const auto svg = icon.ToSVG();
  ASSERT_TRUE(svg.has_value()) << svg.error().Message();
  // Coordinates are rounded to one decimal, so 7.25 is written as 7.3, and whole numbers have no
  // decimals. The circle shares one path with the triangle and is drawn with sweep flag 0, against
  // the triangle's direction; under SVG's default nonzero fill rule the two windings cancel and
  // leave a hole.
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 "
            "10\"><rect width=\"100%\" height=\"100%\" fill=\"#ffffff\" opacity=\"1.00\"/>"
            "<path fill=\"#ff0000\" d=\"M0 0L10 0L5 7.3ZM4 2a1,1 0 1,0 2,0a1,1 0 1,0 -2,0\"/>"
            "<path fill=\"#000000\" d=\"M6 6L9 6L9 9L6 9Z\"/></svg>");
  EXPECT_EQ(*icon.ToSVG(), *svg);  // rendering again gives the same text
}

}  // namespace
}  // namespace quiltmark
