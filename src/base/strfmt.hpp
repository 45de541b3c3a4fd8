#pragma once
#include <string>

namespace quiltmark::util {

// Fixed-point notation with `decimals` digits after the point, correctly rounded
// (ties of exactly representable values go to the even digit). Not-a-number prints
// "NaN", infinities "+Inf" and "-Inf".
std::string FormatFixed(double value, int decimals = 6);

// The shortest fixed-point text that reads back as the same number ("0.08", "200"), with the
// same texts as FormatFixed for not-a-number and the infinities.
std::string FormatShortest(double value);

}  // namespace quiltmark::util
