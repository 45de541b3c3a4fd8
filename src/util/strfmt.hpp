#pragma once
#include <string>

namespace quiltmark::util {

// Fixed-point notation with `decimals` digits after the point, correctly rounded
// (ties of exactly representable values go to the even digit). Not-a-number prints
// "NaN", infinities "+Inf" and "-Inf".
std::string FormatFixed(double value, int decimals = 6);

}  // namespace quiltmark::util
