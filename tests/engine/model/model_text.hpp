#pragma once
// Every field of an icon model as text (numbers in hexadecimal floating point), so that models
// made on different threads or in reused storage compare exactly.
#include <cstdio>
#include <string>

#include "engine/model/icon.hpp"

namespace quiltmark::engine {

inline std::string ModelText(const Icon& icon) {
  std::string out = icon.Hash;
  char buf[96];
  std::snprintf(buf, sizeof buf, "|%a|%d|", icon.Size, icon.Config != nullptr);
  out += buf;
  for (const ShapeGroup& g : icon.Shapes) {
    out += g.ShapeType + g.Color.String();
    for (const Shape& s : g.Shapes) {
      out += s.Type;
      for (const Point& p : s.Points) {
        std::snprintf(buf, sizeof buf, "%a,%a;", p.X, p.Y);
        out += buf;
      }
      std::snprintf(buf, sizeof buf, "%a,%a,%a,%d,%a,%a,%a,%d|", s.CircleX, s.CircleY, s.CircleSize,
                    s.Invert, s.Transform.x, s.Transform.y, s.Transform.size, s.Transform.rotation);
      out += buf;
    }
  }
  return out;
}

}  // namespace quiltmark::engine
