#pragma once
// The golden corpus: one line per case, holding the case's settings and input, then the outputs
// that today's code gives for them. Later code with the same major version must give the same.
//
//   size=64 bg-color="#fff" in="alice" => svg=<sha-256> png=64x64:<sha-256>
//
// Settings left out keep their DefaultConfig() values; formats=svg leaves the PNG out (for the
// large sizes). Texts are quoted: printable ASCII as it is, \\ \" \t \n \r, every other byte
// as \xNN; a quoted piece may repeat ("ab"*1000) and pieces join with +. The outputs are the
// SHA-256 of the SVG text and of the PNG's pixels as libpng decodes them to 8-bit RGBA, after
// the image's width x height, or the exact error text of the step that failed.
//
// The lossless WebP file of a case must decode to the very pixels of its PNG file, so the PNG
// record stands for it too: no field of its own, since its bytes may follow libwebp's version
// while its pixels may not.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quiltmark/config.hpp"

namespace quiltmark::golden {

struct Case {
  int64_t size = 64;
  Config config = DefaultConfig();
  std::string input;
  bool png = true;  // false: only the SVG is recorded
};

// A case and what the corpus says it gives.
struct Line {
  Case c;
  std::string expected;  // the text after " => "
};

// The quoted form of a text (see above); long runs of a repeated piece are written once.
std::string Quote(std::string_view bytes);

// The case part of a line: the settings that differ from the defaults, then the input.
std::string FormatCase(const Case& c);

// Runs the case through the public library and describes what it gave, as a line records it.
std::string Outcome(const Case& c);

// The pixels of the case's lossless WebP file as libwebp decodes them to 8-bit RGBA, in the
// form a line records the PNG's ("png=<width>x<height>:<sha-256>"), or the error text.
std::string LosslessWebPPixels(const Case& c);

// Reads one corpus line; the error says what is wrong with it.
std::expected<Line, std::string> ParseLine(std::string_view line);

// Where the corpus lives in the source tree, and the command that rewrites it.
inline constexpr char kCorpusPath[] = "tests/golden/corpus.txt";
inline constexpr char kRegenerateCommand[] = "make golden";

}  // namespace quiltmark::golden
