#pragma once
// What an icon is made of, as data: the decisions its hash made and the colours they gave.
#include <cstdint>
#include <string>
#include <vector>

#include "quiltmark/export.hpp"

namespace quiltmark {

// One cell of the 4 x 4 grid.
struct QUILTMARK_API CellFacts {
  int Column = 0;    // 0 to 3, left to right
  int Row = 0;       // 0 to 3, top to bottom
  std::string Kind;  // "sides", "corners" or "center"
  int Shape = 0;     // the catalogue entry drawn: 0 to 3 for sides and corners, 0 to 13 for center
  int Rotation = 0;  // quarter turns clockwise, 0 to 3
};

struct QUILTMARK_API IconFacts {
  std::string Hash;        // the SHA-1 of the input, 40 lowercase hexadecimal digits
  int64_t Size = 0;        // pixels
  int64_t Complexity = 0;  // the score that Config::MaxComplexity limits
  // The hue the colours were made from, in degrees from 0 to under 360: the hash's hue, or the
  // hue restriction it fell to.
  double Hue = 0;
  // "#rrggbb" of the sides, the corners and the centre, in that order.
  std::vector<std::string> Colors;
  std::string Background;        // "#rrggbb", or empty for none
  std::vector<CellFacts> Cells;  // all 16, row by row, each row left to right
};

}  // namespace quiltmark
