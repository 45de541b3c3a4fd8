#include "engine/model/colorutils.hpp"

#include <string>

#include "base/hex_digits.hpp"
#include "engine/model/failure.hpp"

namespace quiltmark::engine {
namespace {

// Two digits as one byte; only called on text that already matched.
uint8_t hexToByte(std::string_view hex) {
  return static_cast<uint8_t>(util::HexValue(hex));
}

// One digit written twice: d * 17.
uint8_t parseShort(char c) {
  return static_cast<uint8_t>(util::HexValue(std::string_view(&c, 1)) * 17);
}

}  // namespace

Status ValidateHexColor(std::string_view hexStr) {
  if (IsHexColor(hexStr)) return {};
  return Fail(Failure("hex color validation",
                      "color must be a hex color like #fff, #ffffff, or #ffffff80"));
}

Result<RGBA> ParseHexColorToRGBA(std::string_view hexStr) {
  if (hexStr.empty() || hexStr[0] != '#') {
    return Fail(Failure("hex color parsing", "invalid color format: " + std::string(hexStr)));
  }
  if (!IsHexColor(hexStr)) {
    return Fail(Failure("hex color parsing", "invalid hex color format: " + std::string(hexStr)));
  }
  std::string_view d = hexStr.substr(1);
  RGBA c{0, 0, 0, 255};
  switch (d.size()) {
    case 3:
    case 4:
      c.R = parseShort(d[0]);
      c.G = parseShort(d[1]);
      c.B = parseShort(d[2]);
      if (d.size() == 4) c.A = parseShort(d[3]);
      break;
    default:  // 6 or 8: the pattern admits nothing else
      c.R = hexToByte(d.substr(0, 2));
      c.G = hexToByte(d.substr(2, 2));
      c.B = hexToByte(d.substr(4, 2));
      if (d.size() == 8) c.A = hexToByte(d.substr(6, 2));
      break;
  }
  return c;
}

Result<Color> ParseHexColorToEngine(std::string_view hexStr) {
  auto rgba = ParseHexColorToRGBA(hexStr);
  if (!rgba) return Fail(rgba.error());
  return NewColorRGBA(rgba->R, rgba->G, rgba->B, rgba->A);
}

Result<RGBA> ParseHexColorForRenderer(std::string_view hexStr, double opacity) {
  auto rgba = ParseHexColorToRGBA(hexStr);
  if (!rgba) return Fail(rgba.error());
  // Truncated toward zero. Callers keep opacity in [0, 1]; anything else is held to the byte
  // range (NaN gives 0) so that the conversion stays defined.
  double a = rgba->A * opacity;
  rgba->A = a >= 255 ? 255 : (a > 0 ? static_cast<uint8_t>(a) : 0);
  return rgba;
}

}  // namespace quiltmark::engine
