// The SVG output reuses the path data of groups whose drawing it has written before (by the
// generator's drawing keys); every document must still be what a fresh writer makes of the
// model.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "engine/model/colorutils.hpp"
#include "library/icon_internal.hpp"
#include "renderer/svg/svg.hpp"

namespace quiltmark {
namespace {

std::string freshDocument(const engine::Icon& model) {
  renderer::SVGRenderer r(static_cast<int64_t>(model.Size));
  EXPECT_TRUE(renderToRenderer(r, model).has_value());
  return r.ToSVG();
}

// Sizes, paddings and backgrounds interleaved, so that path data kept for one grid would show
// up in another's document if the reuse keyed on too little.
TEST(SvgReuseTest, DocumentsEqualWhatAFreshWriterMakes) {
  std::vector<std::unique_ptr<engine::Generator>> generators;
  for (const double padding : {0.08, 0.0, 0.21}) {
    auto config = engine::DefaultGeneratorConfig();
    config.CacheSize = 8;
    config.ColorConfig.IconPadding = padding;
    if (padding == 0.0) config.ColorConfig.BackColor = *engine::ParseHexColorToEngine("#102030");
    auto g = engine::NewGeneratorWithConfig(config);
    ASSERT_TRUE(g.has_value());
    generators.push_back(std::move(*g));
  }
  int sharedColours = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string hash = util::ComputeHash("reuse-" + std::to_string(i % 150));
    const double size = std::vector<double>{200, 64, 512, 200, 13}[i % 5];
    auto model = generators[i % 3]->Generate(Context::Background(), hash, size);
    ASSERT_TRUE(model.has_value());
    const std::string fresh = freshDocument(**model);
    auto svg = newIcon(*model).ToSVG();
    ASSERT_TRUE(svg.has_value());
    ASSERT_EQ(*svg, fresh) << "input " << i % 150 << " size " << size;
    const auto& groups = (*model)->Shapes;
    sharedColours += groups[0].Color.String() == groups[1].Color.String() ||
                     groups[1].Color.String() == groups[2].Color.String();
  }
  EXPECT_GT(sharedColours, 0) << "groups appending to another group's path were covered";
}

// Random settings (padding, corner radius, background, hue restrictions) and values at sizes
// from 1 to 4096 px, interleaved: each icon written twice, the second time from the path data
// its first writing left, and both documents are what a fresh writer makes of the model.
TEST(SvgReuseTest, RandomSettingsAndSizesGiveTheFreshWritersBytes) {
  std::mt19937 rng(20240611);
  const auto pick = [&](const auto& options) { return options[rng() % std::size(options)]; };
  const double paddings[] = {0.0, 0.08, 0.15, 0.4};
  const double radii[] = {0.0, 0.0, 0.1, 0.25, 0.5};
  const char* backgrounds[] = {"", "#102030", "#ffffff80", "#0000"};
  const std::vector<double> hues[] = {{}, {120}, {0, 200, 340}};
  std::vector<std::unique_ptr<engine::Generator>> generators;
  for (int i = 0; i < 24; ++i) {
    auto config = engine::DefaultGeneratorConfig();
    config.CacheSize = 4;
    config.ColorConfig.IconPadding = pick(paddings);
    config.ColorConfig.CornerRadius =
        i % 6 == 5 ? std::uniform_real_distribution(0.0, 0.5)(rng) : pick(radii);
    if (const std::string bg = pick(backgrounds); !bg.empty()) {
      config.ColorConfig.BackColor = *engine::ParseHexColorToEngine(bg);
    }
    config.ColorConfig.Hues = pick(hues);
    config.MaxIconSize = -1;
    auto g = engine::NewGeneratorWithConfig(config);
    ASSERT_TRUE(g.has_value());
    generators.push_back(std::move(*g));
  }
  const double sizes[] = {1, 2, 7, 13, 64, 199, 200, 201, 512, 1000, 4096};
  for (int i = 0; i < 1200; ++i) {
    const size_t which = rng() % generators.size();
    const double size = i % 4 == 3 ? static_cast<double>(1 + rng() % 4096) : pick(sizes);
    const std::string hash = util::ComputeHash("random-" + std::to_string(rng() % 200));
    auto model = generators[which]->Generate(Context::Background(), hash, size);
    ASSERT_TRUE(model.has_value());
    const std::string fresh = freshDocument(**model);
    for (int round = 0; round < 2; ++round) {
      auto svg = newIcon(*model).ToSVG();
      ASSERT_TRUE(svg.has_value());
      ASSERT_EQ(*svg, fresh) << "generator " << which << " size " << size << " round " << round;
    }
  }
}

}  // namespace
}  // namespace quiltmark
