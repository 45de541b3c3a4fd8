#pragma once
// Checks that an icon's JSON object says what the library's facts of the icon say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "quiltmark/quiltmark.hpp"

namespace quiltmark::testing {

inline void ExpectJsonOfFacts(const nlohmann::json& json, const IconFacts& facts) {
  EXPECT_EQ(json.at("schema"), 1);
  EXPECT_EQ(json.at("hash"), facts.Hash);
  EXPECT_EQ(json.at("size"), facts.Size);
  EXPECT_EQ(json.at("complexity"), facts.Complexity);
  EXPECT_EQ(json.at("hue").get<double>(), facts.Hue);
  ASSERT_EQ(facts.Colors.size(), 3u);
  EXPECT_EQ(json.at("colors"), (nlohmann::json{{"sides", facts.Colors[0]},
                                               {"corners", facts.Colors[1]},
                                               {"center", facts.Colors[2]}}));
  if (facts.Background.empty()) {
    EXPECT_TRUE(json.at("background").is_null());
  } else {
    EXPECT_EQ(json.at("background"), facts.Background);
  }
  const auto& cells = json.at("cells");
  ASSERT_EQ(cells.size(), facts.Cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellFacts& cell = facts.Cells[i];
    EXPECT_EQ(cells[i], (nlohmann::json{{"column", cell.Column},
                                        {"row", cell.Row},
                                        {"kind", cell.Kind},
                                        {"shape", cell.Shape},
                                        {"rotation", cell.Rotation}}))
        << i;
  }
}

// The facts of the icon that a generator with `config` makes of the value at the size.
inline IconFacts LibraryFacts(const std::string& value, int64_t size, const Config& config) {
  auto g = NewGeneratorWithConfig(config, 4);
  EXPECT_TRUE(g);
  auto icon = g->Generate(Context::Background(), value, size);
  EXPECT_TRUE(icon);
  return *icon->Facts();
}

}  // namespace quiltmark::testing
