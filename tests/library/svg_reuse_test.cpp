// The SVG output reuses the path data of groups whose drawing it has written before (by the
// generator's drawing keys); every document must still be what a fresh writer makes of the
// model.
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace quiltmark
