/*
 * Renders an icon as raw bytes or as a data URI. renderIcon asks the icon for the chosen format;
 * renderDataURI takes the icon's own data URI, except for WebP with a quality, where it encodes
 * the bytes that renderIcon gives. Failures come back as a Result whose message names the format.
 */
#include "tool/app/render_icon.hpp"

#include <string>

#include "base/data_uri.hpp"

namespace quiltmark::cli {
namespace {

Error renderFailure(Format format, Error cause) {
  return Wrap("failed to generate " + std::string(FormatTitle(format)), std::move(cause));
}

}  // namespace

Result<std::vector<uint8_t>> renderIcon(const Icon& icon, const OutputFormat& output) {
  const Format format = output.format.Value();
  // Starts as the failure, so a format that no case handles ends as an error.
  Result<std::vector<uint8_t>> bytes = Fail(Error("unsupported format: " + output.format.String()));
  switch (format) {
    case Format::PNG:
      bytes = icon.ToPNG();
      break;
    case Format::WEBP:
      bytes = output.webpQuality ? icon.ToWebP(*output.webpQuality) : icon.ToWebP();
      break;
    case Format::SVG: {
      auto svg = icon.ToSVG();
      if (!svg) return Fail(renderFailure(format, svg.error()));
      return std::vector<uint8_t>(svg->begin(), svg->end());
    }
  }
  if (!bytes) return Fail(renderFailure(format, bytes.error()));
  return bytes;
}

Result<std::vector<uint8_t>> renderDataURI(const Icon& icon, const OutputFormat& output) {
  // The library's data URIs are lossless; a lossy WebP one is made here from its bytes.
  if (output.format.Value() == Format::WEBP && output.webpQuality) {
    auto webp = renderIcon(icon, output);
    // Already wrapped by renderIcon; wrapping it again would repeat the "failed to generate"
    // prefix.
    if (!webp) return Fail(webp.error());
    const std::string uri = util::DataURI(MediaType(Format::WEBP), webp->data(), webp->size());
    return std::vector<uint8_t>(uri.begin(), uri.end());
  }
  auto uri = icon.ToDataURI(output.format.String());
  if (!uri) return Fail(renderFailure(output.format.Value(), uri.error()));
  return std::vector<uint8_t>(uri->begin(), uri->end());
}

}  // namespace quiltmark::cli
