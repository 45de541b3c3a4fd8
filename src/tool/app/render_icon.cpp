#include "tool/app/render_icon.hpp"

namespace quiltmark::cli {

Result<std::vector<uint8_t>> renderIcon(const Icon& icon, const FormatFlag& format) {
  if (format.String() == "png") {
    auto png = icon.ToPNG();
    if (!png) return Fail(Wrap("failed to generate PNG", png.error()));
    return std::move(*png);
  }
  if (format.String() == "svg") {
    auto svg = icon.ToSVG();
    if (!svg) return Fail(Wrap("failed to generate SVG", svg.error()));
    return std::vector<uint8_t>(svg->begin(), svg->end());
  }
  return Fail(Error("unsupported format: " + format.String()));
}

Result<std::vector<uint8_t>> renderDataURI(const Icon& icon, const FormatFlag& format) {
  auto uri = icon.ToDataURI(format.String());
  if (!uri) {
    return Fail(Wrap(format.String() == "png" ? "failed to generate PNG" : "failed to generate SVG",
                     uri.error()));
  }
  return std::vector<uint8_t>(uri->begin(), uri->end());
}

}  // namespace quiltmark::cli
