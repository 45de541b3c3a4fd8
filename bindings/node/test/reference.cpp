// The C++ library's own answer, for the binding's tests to hold the addon to: one JSON request
// per line on standard input, one line per request on standard output, either "ok HEX" (the
// output's bytes) or "error KIND MESSAGE" (KIND "-" for an error of no kind). The settings are
// mapped here on their own, not through the addon's table, so that a slip in either shows.
//
//   {"output": "svg|png|webp|dataUri", "value": "alice", "valueHex": "ff00", "size": 64,
//    "quality": 80, "format": "png", "cacheSize": 1000, "settings": {"padding": 0.1, ...}}
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "quiltmark/quiltmark.hpp"

namespace {

using nlohmann::json;
using quiltmark::Config;

// A setting that is absent keeps the library's default. A value of the wrong JSON type, or a range
// with fewer than two entries, makes the JSON library throw.
Config configOf(const json& s) {
  Config c = quiltmark::DefaultConfig();
  auto range = [](const json& v) { return quiltmark::LightnessRange{v.at(0), v.at(1)}; };
  if (s.contains("colorSaturation")) c.ColorSaturation = s["colorSaturation"];
  if (s.contains("grayscaleSaturation")) c.GrayscaleSaturation = s["grayscaleSaturation"];
  if (s.contains("colorLightness")) c.ColorLightnessRange = range(s["colorLightness"]);
  if (s.contains("grayscaleLightness")) c.GrayscaleLightnessRange = range(s["grayscaleLightness"]);
  if (s.contains("hueRestrictions")) {
    c.HueRestrictions = s["hueRestrictions"].get<std::vector<double>>();
  }
  if (s.contains("padding")) c.Padding = s["padding"];
  if (s.contains("backgroundColor")) c.BackgroundColor = s["backgroundColor"];
  if (s.contains("pngSupersampling")) c.PNGSupersampling = s["pngSupersampling"];
  if (s.contains("maxIconSize")) c.MaxIconSize = s["maxIconSize"];
  if (s.contains("maxInputLength")) c.MaxInputLength = s["maxInputLength"];
  if (s.contains("maxComplexity")) c.MaxComplexity = s["maxComplexity"];
  if (s.contains("radius")) c.Radius = s["radius"];
  return c;
}

// Names the first error in the chain that has a kind, as the addon does, so that both sides report
// the same one. The names are looked up by the variant's index and must therefore follow the order
// of its alternatives, one for each: index 2 gives "InvalidSize", and index 0 stands for no kind.
std::string kindOf(const quiltmark::Error& e) {
  static const char* const kNames[] = {"-",
                                       "InvalidInput",
                                       "InvalidSize",
                                       "InvalidIcon",
                                       "RenderFailed",
                                       "GenerationFailed",
                                       "CacheCreationFailed",
                                       "ValueTooLarge",
                                       "ComplexityLimitExceeded",
                                       "Canceled",
                                       "DeadlineExceeded"};
  for (const quiltmark::Error* c = &e; c != nullptr; c = c->Unwrap()) {
    if (c->Kind().index() != 0) return kNames[c->Kind().index()];
  }
  return "-";
}

std::string hex(const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // Read as unsigned, since a negative char would give a negative index into the digits. The
    // high half goes first: 0xa7 gives 10 and 7, so "a7".
    const auto b = static_cast<const unsigned char*>(data)[i];
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes two digits at a time: "ff00" becomes the bytes 255 and 0, and the zero byte counts towards
// the string's length. A single digit left at the end is not used, and a pair that does not start
// with a hex digit makes std::stoi throw.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Builds a new generator for each request, so no setting or cached icon carries over from one line
// to the next. Errors from the configuration, the icon and the rendering all come back in the same
// "error KIND MESSAGE" form.
std::string answer(const json& req) {
  auto generator = quiltmark::NewGeneratorWithConfig(
      configOf(req.value("settings", json::object())), req.value("cacheSize", int64_t{1000}));
  if (!generator) return "error " + kindOf(generator.error()) + " " + generator.error().Message();
  // `valueHex` wins when both are given; it can carry bytes that are not valid UTF-8, which JSON
  // text cannot.
  const std::string value =
      req.contains("valueHex") ? unhex(req["valueHex"]) : req.value("value", std::string());
  auto icon = generator->Generate(quiltmark::Context::Background(), value, req.at("size"));
  if (!icon) return "error " + kindOf(icon.error()) + " " + icon.error().Message();
  const std::string output = req.at("output");
  // SVG and data URIs come as strings, PNG and WebP as byte vectors, hence the variant. The empty
  // string is only a placeholder that each branch below replaces.
  std::variant<quiltmark::Result<std::string>, quiltmark::Result<std::vector<uint8_t>>> r =
      quiltmark::Result<std::string>(std::string());
  if (output == "svg") {
    r = icon->ToSVG();
  } else if (output == "png") {
    r = icon->ToPNG();
  } else if (output == "webp") {
    // Leaving out `quality` has to reach the overload without an argument, which is the lossless
    // one, rather than pass some default number.
    r = req.contains("quality") ? icon->ToWebP(req["quality"].get<int>()) : icon->ToWebP();
  } else {
    // Takes every other output name, with "svg" as the format when none is given.
    r = icon->ToDataURI(req.value("format", std::string("svg")));
  }
  // One generic lambda serves both result types, as each offers data() and size(); the hex form
  // keeps binary output on a single line.
  return std::visit(
      [](const auto& res) -> std::string {
        if (!res) return "error " + kindOf(res.error()) + " " + res.error().Message();
        return "ok " + hex(res->data(), res->size());
      },
      r);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // Flushed after each answer, because a caller that waits for it before sending its next
    // request would otherwise wait on text still in the buffer.
    std::cout << answer(json::parse(line)) << '\n' << std::flush;
  }
  return 0;
}
