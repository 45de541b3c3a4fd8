#include "tool/app/render_icon.hpp"

namespace quiltmark::cli {
namespace {

// The wrapping of a failed rendering, by format.
Error renderFailure(Format format, Error cause) {
  return Wrap(format == Format::PNG ? "failed to generate PNG" : "failed to generate SVG",
              std::move(cause));
}

}  // namespace

Result<std::vector<uint8_t>> renderIcon(const Icon& icon, const FormatFlag& format) {
  switch (format.Value()) {
    case Format::PNG: {
      auto png = icon.ToPNG();
      if (!png) return Fail(renderFailure(Format::PNG, png.error()));
      return std::move(*png);
    }
    case Format::SVG: {
      auto svg = icon.ToSVG();
      if (!svg) return Fail(renderFailure(Format::SVG, svg.error()));
      return std::vector<uint8_t>(svg->begin(), svg->end());
    }
  }
  return Fail(Error("unsupported format: " + format.String()));
}

Result<std::vector<uint8_t>> renderDataURI(const Icon& icon, const FormatFlag& format) {
  auto uri = icon.ToDataURI(format.String());
  if (!uri) return Fail(renderFailure(format.Value(), uri.error()));
  return std::vector<uint8_t>(uri->begin(), uri->end());
}

}  // namespace quiltmark::cli
