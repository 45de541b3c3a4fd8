#pragma once
// Colours as hue, saturation, lightness and alpha; conversion to RGB and the colour text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/hex_digits.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const RGB&, const RGB&) = default;
};
struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};
struct HSL {
  double H = 0, S = 0, L = 0;
};

struct Color {
  double H = 0;  // fraction of a full turn
  double S = 0;
  double L = 0;  // for a corrected colour: the lightness before correction
  uint8_t A = 0;
  bool corrected = false;  // theme colours: converted through CorrectedHSLToRGB

  Result<RGB> ToRGB() const;
  Result<RGBA> ToRGBA() const;
  // What a renderer paints: ToRGBA's value, or black with this alpha when the conversion fails.
  RGBA Paint() const;
  // The text of Paint(): "#rrggbb", or "#rrggbbaa" when A is not 255. Never fails.
  std::string String() const;
  bool Equals(const Color& other) const;
  Color WithAlpha(uint8_t alpha) const;
  bool IsGrayscale() const;
  Color Darken(double amount) const;
  Color Lighten(double amount) const;
};

Color NewColorRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
inline Color NewColorCorrectedHSL(double h, double s, double l) {
  return Color{h, s, l, 255, true};
}

// Paints the corrected colours of one hue, as an icon's theme has them: the hue's lightness
// corrector and each channel's place on the hue circle are worked out once, in the constructor,
// instead of for every colour. Paint(c) is always c.Paint(); a colour that is not corrected,
// has another hue or leaves the usual ranges is painted by c.Paint() itself.
class HuePainter {
 public:
  explicit HuePainter(double hue);
  RGBA Paint(const Color& c) const;

 private:
  // How a channel comes out of the lightness bounds m1 <= m2: m1 + (m2 - m1) * t on a slope,
  // or the one bound on a flat stretch.
  enum class Piece : uint8_t { kSlope, kHigh, kLow };
  struct Channel {
    Piece piece = Piece::kLow;
    double t = 0;
  };
  double hue_;
  double corrector_ = 0;
  bool inRange_ = false;  // hue in [0, 1)
  Channel channels_[3];   // red, green, blue
};

HSL RGBToHSL(uint8_t r, uint8_t g, uint8_t b);
Result<RGB> HSLToRGB(double h, double s, double l);
Result<RGB> CorrectedHSLToRGB(double h, double s, double l);
std::string RGBToHex(uint8_t r, uint8_t g, uint8_t b);

// The longest colour text WriteColorText writes.
inline constexpr size_t kMaxColorTextBytes = 9;

// Writes c as "#rrggbb", or "#rrggbbaa" when A is not 255, at out (room for
// kMaxColorTextBytes) and gives its length.
inline size_t WriteColorText(const RGBA& c, char* out) {
  out[0] = '#';
  util::WriteHexByte(out + 1, c.R);
  util::WriteHexByte(out + 3, c.G);
  util::WriteHexByte(out + 5, c.B);
  if (c.A == 255) return 7;
  util::WriteHexByte(out + 7, c.A);
  return 9;
}

}  // namespace quiltmark::engine
