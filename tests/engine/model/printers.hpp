/*
 * Prints colours for GoogleTest, which finds PrintTo by argument-dependent lookup, so both
 * overloads must stay in the colour types' namespace.
 */
#pragma once
// Readable colour components in assertion failures.
#include <ostream>

#include "engine/model/color.hpp"

namespace quiltmark::engine {

// The int casts make byte-sized components print as numbers, not characters.
inline void PrintTo(const RGB& c, std::ostream* os) {
  *os << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ")";
}
inline void PrintTo(const RGBA& c, std::ostream* os) {
  *os << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
}

}  // namespace quiltmark::engine
