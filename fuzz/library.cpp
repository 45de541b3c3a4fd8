// The library end to end: the fuzzer's bytes become a Config (every field, out-of-range and
// NaN values included), a cache size, an icon size and an input string; whatever the
// generator accepts must render as well-formed SVG and, at small sizes, as a PNG that libpng
// decodes to the size asked for.
#include <png.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "quiltmark/quiltmark.hpp"
#include "xml_check.hpp"

namespace {

using quiltmark::fuzz::Check;
using quiltmark::fuzz::Fail;

// A setting: usually an ordinary value near its range, sometimes any bit pattern.
double number(quiltmark::fuzz::Bytes& in, double usual) {
  const uint8_t b = in.Byte();
  const double fraction = (b & 31) / 31.0;
  switch (b >> 5) {
    case 0:
      return in.AnyDouble();
    case 1:
      return b & 1 ? std::numeric_limits<double>::quiet_NaN()
                   : (b & 2 ? -1 : 1) * std::numeric_limits<double>::infinity();
    case 2:
      return fraction * 1.2 - 0.1;  // a little past both ends of [0, 1]
    case 3:
      return fraction * 400 - 20;  // degrees
    default:
      return usual;
  }
}

// A count or limit: usually small, sometimes any 64-bit value.
int64_t count(quiltmark::fuzz::Bytes& in) {
  const uint8_t b = in.Byte();
  if (b == 0xff) return in.I64();
  if (b == 0xfe) return std::numeric_limits<int64_t>::min();
  if (b == 0xfd) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(b % 64) - 2;
}

quiltmark::Config makeConfig(quiltmark::fuzz::Bytes& in) {
  quiltmark::Config c = quiltmark::DefaultConfig();
  c.ColorSaturation = number(in, c.ColorSaturation);
  c.GrayscaleSaturation = number(in, c.GrayscaleSaturation);
  c.ColorLightnessRange.Min = number(in, c.ColorLightnessRange.Min);
  c.ColorLightnessRange.Max = number(in, c.ColorLightnessRange.Max);
  c.GrayscaleLightnessRange.Min = number(in, c.GrayscaleLightnessRange.Min);
  c.GrayscaleLightnessRange.Max = number(in, c.GrayscaleLightnessRange.Max);
  c.Padding = number(in, c.Padding);
  for (int n = in.Byte() % 8; n > 0; --n) c.HueRestrictions.push_back(number(in, 180));
  c.BackgroundColor = in.ShortText(9);
  const uint8_t ss = in.Byte();
  c.PNGSupersampling = ss < 0xf0 ? ss % 20 - 2 : count(in);
  // The limits: mostly their defaults (0) or none (-1), otherwise small or any.
  for (int64_t* limit : {&c.MaxIconSize, &c.MaxInputLength, &c.MaxComplexity}) {
    const uint8_t b = in.Byte();
    *limit = b < 0x80 ? 0 : b < 0xc0 ? -1 : b < 0xf0 ? (b & 0x3f) * 4 : count(in);
  }
  c.Radius = number(in, c.Radius);
  return c;
}

// Small sizes mostly, so that a PNG is cheap; now and then a large or absurd one.
int64_t iconSize(quiltmark::fuzz::Bytes& in) {
  const uint8_t b = in.Byte();
  if (b < 0xc0) return b % 50 - 2;
  if (b < 0xf8) return in.U16();
  return count(in);
}

// Standard base64 with padding, or nothing for any other text.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;
    uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

void checkSvg(const std::string& svg, int64_t size) {
  std::string root;
  if (auto problem = quiltmark::fuzz::XmlCheck::Problem(svg, root)) {
    Fail("the SVG is not well-formed XML: " + *problem);
  }
  Check(root == "svg", "the root element is not <svg>");
  // The renderers take the size as a double: beyond 2^53 it is written as the nearest one.
  if (size > (int64_t{1} << 53)) return;
  const std::string sizeText = std::to_string(size);
  Check(svg.find(" width=\"" + sizeText + "\" height=\"" + sizeText + "\"") != std::string::npos,
        "the SVG does not state the size " + sizeText + ": " + svg.substr(0, 120));
}

void checkPng(const std::vector<uint8_t>& png, int64_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Check(png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0,
        "libpng cannot read the PNG's header");
  Check(image.width == static_cast<png_uint_32>(size) &&
            image.height == static_cast<png_uint_32>(size),
        "the PNG is not of the size asked for");
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool decoded = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  const std::string why = image.message;
  png_image_free(&image);
  Check(decoded, "libpng cannot decode the PNG: " + why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiltmark::fuzz::Bytes in(data, size);
  const std::string_view uriFormats[] = {"svg", "png", "SVG", "", std::string_view("svg\0", 4),
                                         "gif"};
  const std::string_view uriFormat = uriFormats[in.Byte() % std::size(uriFormats)];
  const quiltmark::Config config = makeConfig(in);
  const uint8_t cacheByte = in.Byte();
  const int64_t cacheSize = cacheByte < 0xf0 ? cacheByte % 4 : count(in);
  const int64_t iconPixels = iconSize(in);
  const std::string_view input = in.Rest();

  const bool valid = config.Validate().has_value();
  auto generator = quiltmark::NewGeneratorWithConfig(config, cacheSize);
  Check(generator.has_value() == (valid && cacheSize > 0),
        "the generator takes a configuration that Validate refuses, or refuses a valid one");
  if (!generator) return 0;

  const auto ctx = quiltmark::Context::Background();
  auto icon = generator->Generate(ctx, input, iconPixels);
  if (!icon) {
    Check(!icon.error().Message().empty(), "a refused request without a message");
    return 0;
  }
  Check(!input.empty() && iconPixels > 0, "an empty input or a size below 1 was accepted");

  auto svg = icon->ToSVG();
  Check(svg.has_value(), "an accepted icon does not render as SVG");
  checkSvg(*svg, iconPixels);

  // The same request again comes from the cache and must give the same bytes.
  auto again = generator->Generate(ctx, input, iconPixels);
  Check(again.has_value(), "the same request failed the second time");
  auto svgAgain = again->ToSVG();
  Check(svgAgain.has_value() && *svgAgain == *svg, "the same request gave other bytes");

  std::optional<std::vector<uint8_t>> png;
  if (iconPixels <= 48) {
    auto rendered = icon->ToPNG();
    Check(rendered.has_value(), "an accepted icon does not render as PNG");
    checkPng(*rendered, iconPixels);
    png = std::move(*rendered);
  }

  // A data URI carries exactly the bytes of its format's output.
  if (uriFormat == "png" && !png) return 0;
  auto uri = icon->ToDataURI(uriFormat);
  if (uriFormat != "svg" && uriFormat != "png") {
    Check(!uri.has_value(), "a data URI for an unknown format");
    return 0;
  }
  Check(uri.has_value(), "no data URI for a known format");
  const std::string prefix =
      uriFormat == "svg" ? "data:image/svg+xml;base64," : "data:image/png;base64,";
  Check(uri->starts_with(prefix), "the data URI does not start with its media type");
  const auto decoded = base64Decode(std::string_view(*uri).substr(prefix.size()));
  Check(decoded.has_value(), "the data URI's payload is not base64");
  const bool same =
      uriFormat == "svg" ? *decoded == *svg : *decoded == std::string(png->begin(), png->end());
  Check(same, "the data URI carries " + std::to_string(decoded->size()) + " bytes, not the " +
                  std::to_string(uriFormat == "svg" ? svg->size() : png->size()) +
                  " of the output");
  return 0;
}
