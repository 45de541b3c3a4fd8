#include "tool/app/text_template.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quiltmark::cli {
namespace {

TEST(FillTemplateTest, PutsValuesInPlace) {
  struct Case {
    std::string text;
    std::string filled;
  };
  const Case cases[] = {
      {"a {{X}} b {{Y}}{{X}}", "a 1 b two1"},
      // A place alone on its line takes the line when it has nothing to put there.
      {"before\n{{EMPTY}}\nafter\n", "before\nafter\n"},
      {"before\n{{X}}\nafter\n", "before\n1\nafter\n"},
      {"inline {{EMPTY}}.\n", "inline .\n"},
      // What is not a place is text.
      {"${arr[@]} { {x} } {{lower", "${arr[@]} { {x} } {{lower"},
      // A value is not read again for places.
      {"{{BRACES}}", "{{X}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FillTemplate(c.text, {{"X", "1"}, {"Y", "two"}, {"EMPTY", ""}, {"BRACES", "{{X}}"}}),
              c.filled);
  }
  EXPECT_THROW(FillTemplate("{{MISSING}}", {{"X", "1"}}), std::logic_error);
}

}  // namespace
}  // namespace quiltmark::cli
