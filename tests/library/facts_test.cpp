// An icon's facts against what its outputs draw: the colours of its groups, the shapes of its
// cells, the score the limit sees.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.hpp"
#include "quiltmark/quiltmark.hpp"

namespace quiltmark {
namespace {

Generator generator(const Config& config = DefaultConfig()) {
  auto g = NewGeneratorWithConfig(config, 16);
  EXPECT_TRUE(g.has_value());
  return std::move(*g);
}

struct Path {
  std::string fill, d;
};

// The SVG's paths in order: one per group that draws, sides, corners, then centre.
std::vector<Path> pathsOf(const std::string& svg) {
  static constexpr std::string_view kFill = "<path fill=\"", kData = "\" d=\"";
  std::vector<Path> out;
  for (size_t at = svg.find(kFill); at != std::string::npos; at = svg.find(kFill, at)) {
    at += kFill.size();
    const size_t data = svg.find(kData, at);
    const size_t end = data == std::string::npos ? data : svg.find('"', data + kData.size());
    if (end == std::string::npos) break;
    out.push_back(
        {svg.substr(at, data - at), svg.substr(data + kData.size(), end - data - kData.size())});
    at = end;
  }
  return out;
}

// The hash position of each kind's shape and of its first cell's turn (-1 for none).
struct KindDigits {
  const char* kind;
  int shape, turn, modulus;
};
constexpr KindDigits kKinds[] = {{"sides", 2, 3, 4}, {"corners", 4, 5, 4}, {"center", 1, -1, 14}};

TEST(IconFacts, DescribeTheHashesDecisions) {
  const Generator g = generator();
  auto icon = g.Generate(Context::Background(), "alice", 64);
  ASSERT_TRUE(icon);
  auto facts = icon->Facts();
  ASSERT_TRUE(facts) << facts.error().Message();
  EXPECT_EQ(facts->Hash, util::ComputeHash("alice"));
  EXPECT_EQ(facts->Size, 64);
  EXPECT_TRUE(facts->Background.empty());
  // The hue from the last seven digits.
  const double hue =
      static_cast<double>(std::stoll(facts->Hash.substr(33), nullptr, 16)) / 268435455.0 * 360;
  EXPECT_DOUBLE_EQ(facts->Hue, hue);

  // The grid: corners in the corners, the centre's four cells, the sides between.
  ASSERT_EQ(facts->Cells.size(), 16u);
  const char* layout[4][4] = {{"corners", "sides", "sides", "corners"},
                              {"sides", "center", "center", "sides"},
                              {"sides", "center", "center", "sides"},
                              {"corners", "sides", "sides", "corners"}};
  std::map<std::string, std::vector<int>> turns;
  for (size_t i = 0; i < 16; ++i) {
    const CellFacts& cell = facts->Cells[i];
    EXPECT_EQ(cell.Row * 4 + cell.Column, static_cast<int>(i));
    EXPECT_EQ(cell.Kind, layout[cell.Row][cell.Column]) << i;
    for (const auto& k : kKinds) {
      if (cell.Kind != k.kind) continue;
      EXPECT_EQ(cell.Shape, util::HexDigitValue(facts->Hash[k.shape]) % k.modulus) << i;
    }
    turns[cell.Kind].push_back(cell.Rotation);
  }
  // Each ring of cells turns a quarter further from one cell to the next in drawing order:
  // the first side cell (1, 0) and the first corner (0, 0) start from their digit.
  EXPECT_EQ(facts->Cells[1].Rotation, util::HexDigitValue(facts->Hash[3]) % 4);
  EXPECT_EQ(facts->Cells[0].Rotation, util::HexDigitValue(facts->Hash[5]) % 4);
  EXPECT_EQ(facts->Cells[3].Rotation, (facts->Cells[0].Rotation + 1) % 4);   // (3, 0)
  EXPECT_EQ(facts->Cells[15].Rotation, (facts->Cells[0].Rotation + 2) % 4);  // (3, 3)
  EXPECT_EQ(facts->Cells[2].Rotation, (facts->Cells[1].Rotation + 1) % 4);   // (2, 0)
  EXPECT_EQ(facts->Cells[5].Rotation, 0);                                    // (1, 1)
  EXPECT_EQ(facts->Cells[10].Rotation, 2);                                   // (2, 2)
  for (const auto& [kind, list] : turns) {
    for (const int t : list) EXPECT_TRUE(t >= 0 && t < 4) << kind;
  }
}

// Over many values: the facts' colours are the fills the SVG draws, in order; two icons whose
// facts give a kind the same shapes and turns draw that kind alike (the facts leave out nothing
// that decides the drawing; a symmetric shape may draw alike under two turns); the score is the
// one the complexity limit refuses.
TEST(IconFacts, AgreeWithTheDrawingAndTheLimit) {
  Config any = DefaultConfig();
  any.MaxComplexity = -1;
  const Generator g = generator(any);
  Config strict = DefaultConfig();
  strict.MaxComplexity = 1;  // every score is above it
  const Generator limited = generator(strict);
  std::map<std::string, std::string> drawingOf;  // kind, shapes and turns -> path data
  for (int i = 0; i < 300; ++i) {
    const std::string value = std::string("user").append(std::to_string(i));
    SCOPED_TRACE(value);
    auto icon = g.Generate(Context::Background(), value, 64);
    ASSERT_TRUE(icon);
    auto facts = icon->Facts();
    ASSERT_TRUE(facts);
    const std::vector<Path> paths = pathsOf(*icon->ToSVG());
    ASSERT_EQ(facts->Colors.size(), 3u);
    // Groups of one colour are written as one path.
    std::set<std::string> fills;
    for (const Path& p : paths) fills.insert(p.fill);
    EXPECT_EQ(fills, std::set<std::string>(facts->Colors.begin(), facts->Colors.end()));
    for (size_t k = 0; k < 3 && paths.size() == 3; ++k) {
      EXPECT_EQ(paths[k].fill, facts->Colors[k]);
      std::string key = kKinds[k].kind;
      for (const CellFacts& cell : facts->Cells) {
        if (cell.Kind != kKinds[k].kind) continue;
        key += ' ';
        key += std::to_string(cell.Shape);
        key += '/';
        key += std::to_string(cell.Rotation);
      }
      const auto [drawn, newKey] = drawingOf.emplace(key, paths[k].d);
      EXPECT_EQ(drawn->second, paths[k].d) << key;
    }
    const auto refused = limited.Generate(Context::Background(), value, 64);
    ASSERT_FALSE(refused);
    const auto* score = refused.error().As<ErrComplexityLimitExceeded>();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(facts->Complexity, score->Actual);
  }
  // Enough icons of three colours to meet most shapes with most turns.
  EXPECT_GE(drawingOf.size(), 30u);
}

TEST(IconFacts, FollowTheSettings) {
  Config config = DefaultConfig();
  config.HueRestrictions = {200};
  config.BackgroundColor = "#ABC";
  const Generator g = generator(config);
  auto icon = g.Generate(Context::Background(), "alice", 64);
  ASSERT_TRUE(icon);
  auto facts = icon->Facts();
  ASSERT_TRUE(facts);
  EXPECT_DOUBLE_EQ(facts->Hue, 200);
  EXPECT_EQ(facts->Background, "#aabbcc");
  const std::string svg = *icon->ToSVG();
  for (const std::string& color : facts->Colors) {
    EXPECT_NE(svg.find(std::string("fill=\"").append(color).append("\"")), std::string::npos)
        << color;
  }

  const auto none = Icon().Facts();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is<ErrInvalidIcon>());
}

}  // namespace
}  // namespace quiltmark
