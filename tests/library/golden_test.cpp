// Every case of the golden corpus, made again through the public library, must give exactly
// the SVG text, the PNG pixels or the error text recorded when the corpus was written; and the
// lossless WebP file of every case with PNG pixels must decode to those very pixels.
#include "golden/golden.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quiltmark::golden {
namespace {

struct CorpusLine {
  int number = 0;
  std::string text;
};

std::vector<CorpusLine> readCorpus() {
  std::ifstream in(std::string(QUILTMARK_SOURCE_DIR) + "/" + kCorpusPath, std::ios::binary);
  std::vector<CorpusLine> lines;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text[0] != '#') lines.push_back({number, text});
  }
  return lines;
}

// The PNG pixels a line records ("png=<width>x<height>:<sha-256>"), or nothing for a line
// that records none (an error, or only the SVG).
std::string recordedPixels(const std::string& expected) {
  const size_t at = expected.find(" png=");
  if (at == std::string::npos) return {};
  const size_t end = expected.find(' ', at + 1);
  return expected.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// The cases are split into a few shares so that CTest can run them side by side.
constexpr int kShares = 4;

class GoldenCorpusTest : public testing::TestWithParam<int> {};

TEST_P(GoldenCorpusTest, EveryCaseGivesTheRecordedOutput) {
  const std::vector<CorpusLine> lines = readCorpus();
  ASSERT_FALSE(lines.empty()) << "no cases read from " << kCorpusPath;

  constexpr int kShownInFull = 10;
  int mismatches = 0, checked = 0, webpChecked = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < lines.size(); i += kShares) {
    const CorpusLine& line = lines[i];
    auto parsed = ParseLine(line.text);
    ASSERT_TRUE(parsed.has_value())
        << kCorpusPath << ":" << line.number << ": " << parsed.error() << "\n  " << line.text;
    const std::string actual = Outcome(parsed->c);
    ++checked;
    std::string webp, pixels = recordedPixels(parsed->expected);
    if (!pixels.empty()) {
      webp = LosslessWebPPixels(parsed->c);
      ++webpChecked;
    }
    if (actual == parsed->expected && webp == pixels) continue;
    if (++mismatches <= kShownInFull) {
      ADD_FAILURE() << kCorpusPath << ":" << line.number
                    << (actual == parsed->expected
                            ? ": the lossless WebP file's pixels are not the PNG file's\n"
                            : ": output changed\n")
                    << "  case:     " << FormatCase(parsed->c) << "\n"
                    << "  expected: " << parsed->expected << "\n"
                    << "  actual:   " << actual << "\n"
                    << "  WebP:     " << (webp.empty() ? "(not checked)" : webp);
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(webpChecked, 0);
  EXPECT_EQ(mismatches, 0)
      << mismatches << " of " << checked << " cases in this share give other output than "
      << kCorpusPath << " records (the first " << kShownInFull << " are shown above).\n"
      << "Outputs must not change within a major version. If this change is intended, list it "
      << "in CHANGELOG.md under a new major version and rewrite the corpus with `"
      << kRegenerateCommand << "`.";
}

INSTANTIATE_TEST_SUITE_P(Shares, GoldenCorpusTest, testing::Range(0, kShares));

// Inputs are stored escaped; every byte value, and long runs, must read back unchanged.
TEST(GoldenCorpusFormatTest, EveryByteAndLongRunsSurviveTheLineFormat) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  const std::vector<std::string> inputs = {"",
                                           allBytes,
                                           "\"\\\"",
                                           std::string(1048577, 'a'),
                                           "x" + std::string(40, '\0') + "y",
                                           "\xe6\x97\xa5" + std::string(100, ' ') + "+\"*3"};
  for (const std::string& input : inputs) {
    Case c;
    c.input = input;
    c.config.BackgroundColor = input.substr(0, 300);
    auto line = ParseLine(FormatCase(c) + " => svg=0");
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_TRUE(line->c.input == input) << Quote(input);
    EXPECT_TRUE(line->c.config.BackgroundColor == c.config.BackgroundColor);
    EXPECT_LT(Quote(input).size(), 1500u);  // runs are written once, not byte by byte
  }
}

}  // namespace
}  // namespace quiltmark::golden
