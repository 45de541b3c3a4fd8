#include "engine/model/color.hpp"

#include <array>
#include <cmath>

#include "base/hex_digits.hpp"
#include "engine/model/failure.hpp"
#include "engine/model/unit_interval.hpp"

namespace quiltmark::engine {
namespace {

// One lightness corrector per hue sector; red is split at hue 0 into the first and last entry.
constexpr std::array<double, 7> correctors = {0.55, 0.5, 0.5, 0.46, 0.6, 0.55, 0.55};

double clamp(double value, double min, double max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

// One channel for a hue sector that is not NaN.
double hueSectorToRGB(double m1, double m2, double h) {
  if (h < 1) return m1 + (m2 - m1) * h;
  if (h < 3) return m2;
  if (h < 4) return m1 + (m2 - m1) * (4 - h);
  return m1;
}

double hueToRGB(double m1, double m2, double h) {
  // Every comparison with NaN is false: without this a NaN hue would fall through to m1 and
  // come out as a plausible colour instead of the non-finite failure.
  if (std::isnan(h)) return h;
  return hueSectorToRGB(m1, m2, h);
}

double wrapSector(double x) {
  if (x < 0) return x + 6;
  if (x > 6) return x - 6;
  return x;
}

// Truncates toward zero after clamping; the value is known to be finite.
uint8_t toByte(double product) {
  return static_cast<uint8_t>(clamp(product, 0, 255));
}

}  // namespace

namespace {

Error nonFinite() {
  return Failure("HSL to RGB conversion", "non-finite value produced during conversion");
}

// The conversion itself, without an error value to build or return: false when a component
// comes out non-finite. Colour texts are made for every document, so this is on the SVG path.
bool hslToRGB(double h, double s, double l, RGB& out) {
  h = wrapUnit(h);
  s = clamp(s, 0, 1);
  l = clamp(l, 0, 1);

  if (s == 0) {
    // NaN lightness reaches here unchecked; clamp leaves it NaN, so guard the cast.
    double v = clamp(255 * l, 0, 255);
    uint8_t g = std::isnan(v) ? 0 : static_cast<uint8_t>(v);
    out = RGB{g, g, g};
    return true;
  }

  double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
  double m1 = 2 * l - m2;

  double r = hueToRGB(m1, m2, wrapSector(6 * h + 2)) * 255;
  double g = hueToRGB(m1, m2, wrapSector(6 * h)) * 255;
  double b = hueToRGB(m1, m2, wrapSector(6 * h - 2)) * 255;
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return false;
  out = RGB{toByte(r), toByte(g), toByte(b)};
  return true;
}

// hslToRGB for a hue in [0, 1), a saturation in (0, 1] and a lightness in [0, 1], where its
// wrapping and clamping change nothing and every value on the way is finite: the same
// arithmetic without those steps and checks. Every theme colour of an icon takes this way.
RGB convertInRange(double h, double s, double l) {
  const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
  const double m1 = 2 * l - m2;
  const auto channel = [&](double sector) {
    return toByte(hueSectorToRGB(m1, m2, wrapSector(sector)) * 255);
  };
  return RGB{channel(6 * h + 2), channel(6 * h), channel(6 * h - 2)};
}

double correctorOf(double h) {
  // Reducing first keeps every finite hue inside the corrector table.
  double hr = std::isfinite(h) ? wrapUnit(h) : 0.0;
  auto hueIndex = static_cast<int>(6 * hr + 0.5) % static_cast<int>(correctors.size());
  return correctors[static_cast<size_t>(hueIndex)];
}

double correctLightness(double l, double k) {
  return clamp(l < 0.5 ? 2 * l * k : k + 2 * (l - 0.5) * (1 - k), 0, 1);
}

bool correctedHSLToRGB(double h, double s, double l, RGB& out) {
  const double lc = correctLightness(l, correctorOf(h));
  if (h >= 0 && h < 1 && s > 0 && s <= 1 && lc >= 0 && lc <= 1) {
    out = convertInRange(h, s, lc);
    return true;
  }
  return hslToRGB(h, s, lc, out);
}

// The colour's RGB, black when the conversion fails.
RGB toRGBOrBlack(const Color& c) {
  RGB rgb;
  const bool ok =
      c.corrected ? correctedHSLToRGB(c.H, c.S, c.L, rgb) : hslToRGB(c.H, c.S, c.L, rgb);
  return ok ? rgb : RGB{};
}

}  // namespace

HuePainter::HuePainter(double hue) : hue_(hue), corrector_(correctorOf(hue)) {
  inRange_ = hue >= 0 && hue < 1;
  if (!inRange_) return;
  // The sectors of convertInRange, and the piece of hueSectorToRGB that each falls on.
  const double sectors[3] = {wrapSector(6 * hue + 2), wrapSector(6 * hue), wrapSector(6 * hue - 2)};
  for (size_t i = 0; i < 3; ++i) {
    const double x = sectors[i];
    if (x < 1) {
      channels_[i] = {Piece::kSlope, x};
    } else if (x < 3) {
      channels_[i] = {Piece::kHigh, 0};
    } else if (x < 4) {
      channels_[i] = {Piece::kSlope, 4 - x};
    } else {
      channels_[i] = {Piece::kLow, 0};
    }
  }
}

RGBA HuePainter::Paint(const Color& c) const {
  // Compared as numbers: a NaN hue is never this painter's and goes the general way.
  if (!inRange_ || !c.corrected || !(c.H == hue_) || !(c.S >= 0 && c.S <= 1)) return c.Paint();
  const double l = correctLightness(c.L, corrector_);
  if (!(l >= 0 && l <= 1)) return c.Paint();
  if (c.S == 0) {  // grey, whatever the hue
    const uint8_t g = toByte(255 * l);
    return RGBA{g, g, g, c.A};
  }
  const double m2 = l <= 0.5 ? l * (c.S + 1) : l + c.S - l * c.S;
  const double m1 = 2 * l - m2;
  const auto channel = [&](const Channel& ch) {
    const double v = ch.piece == Piece::kSlope  ? m1 + (m2 - m1) * ch.t
                     : ch.piece == Piece::kHigh ? m2
                                                : m1;
    return toByte(v * 255);
  };
  return RGBA{channel(channels_[0]), channel(channels_[1]), channel(channels_[2]), c.A};
}

Result<RGB> HSLToRGB(double h, double s, double l) {
  RGB rgb;
  if (!hslToRGB(h, s, l, rgb)) return Fail(nonFinite());
  return rgb;
}

Result<RGB> CorrectedHSLToRGB(double h, double s, double l) {
  RGB rgb;
  if (!correctedHSLToRGB(h, s, l, rgb)) {
    return Fail(Failure("corrected HSL to RGB conversion", "", nonFinite()));
  }
  return rgb;
}

HSL RGBToHSL(uint8_t r, uint8_t g, uint8_t b) {
  double rf = r / 255.0;
  double gf = g / 255.0;
  double bf = b / 255.0;

  double max = rf;
  if (gf > max) max = gf;
  if (bf > max) max = bf;
  double min = rf;
  if (gf < min) min = gf;
  if (bf < min) min = bf;
  double l = (min + max) * 0.5;

  if (max == min) return HSL{0, 0, l};

  double delta = max - min;
  double s = l > 0.5 ? delta / (2 - max - min) : delta / (max + min);

  double hh;
  if (max == rf) {
    hh = (gf - bf) / delta;
    if (gf < bf) hh += 6;
  } else if (max == gf) {
    hh = 2 + (bf - rf) / delta;
  } else {
    hh = 4 + (rf - gf) / delta;
  }
  return HSL{hh / 6, s, l};
}

std::string RGBToHex(uint8_t r, uint8_t g, uint8_t b) {
  char text[kMaxColorTextBytes];
  return std::string(text, WriteColorText(RGBA{r, g, b, 255}, text));
}

Color NewColorRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  HSL hsl = RGBToHSL(r, g, b);
  return Color{hsl.H, hsl.S, hsl.L, a, false};
}

Result<RGB> Color::ToRGB() const {
  return corrected ? CorrectedHSLToRGB(H, S, L) : HSLToRGB(H, S, L);
}

Result<RGBA> Color::ToRGBA() const {
  auto rgb = ToRGB();
  if (!rgb) return Fail(rgb.error());
  return RGBA{rgb->R, rgb->G, rgb->B, A};
}

RGBA Color::Paint() const {
  const RGB rgb = toRGBOrBlack(*this);
  return RGBA{rgb.R, rgb.G, rgb.B, A};
}

std::string Color::String() const {
  // Written into a buffer and copied at one of two fixed lengths, which the string does in a
  // move or two.
  char text[kMaxColorTextBytes];
  return WriteColorText(Paint(), text) == 7 ? std::string(text, 7) : std::string(text, 9);
}

bool Color::Equals(const Color& other) const {
  auto a = ToRGB();
  auto b = other.ToRGB();
  if (!a || !b) return false;
  return *a == *b && A == other.A;
}

Color Color::WithAlpha(uint8_t alpha) const {
  Color c = *this;
  c.A = alpha;
  return c;
}

bool Color::IsGrayscale() const {
  return S < 0.01;
}

Color Color::Darken(double amount) const {
  Color c = *this;
  c.L = clamp(L - amount, 0, 1);
  return c;
}

Color Color::Lighten(double amount) const {
  Color c = *this;
  c.L = clamp(L + amount, 0, 1);
  return c;
}

}  // namespace quiltmark::engine
