// An icon's output as a data URI.
#include "base/data_uri.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/icon.hpp"

namespace quiltmark {

// Format names must match exactly, so "SVG" or an empty format ends in the invalid-input error.
// The chosen renderer runs first, and its error is handed on unchanged.
Result<std::string> Icon::ToDataURI(std::string_view format) const {
  if (format == "svg") {
    auto svg = ToSVG();
    if (!svg) return Fail(svg.error());
    // The SVG text is read as raw bytes in place; svg stays alive until the URI has been built.
    return util::DataURI("image/svg+xml", reinterpret_cast<const uint8_t*>(svg->data()),
                         svg->size());
  }
  if (format == "png") {
    auto png = ToPNG();
    if (!png) return Fail(png.error());
    return util::DataURI("image/png", png->data(), png->size());
  }
  if (format == "webp") {
    auto webp = ToWebP();
    if (!webp) return Fail(webp.error());
    return util::DataURI("image/webp", webp->data(), webp->size());
  }
  return Fail(
      NewErrInvalidInput("format", std::string(format), "must be \"svg\", \"png\" or \"webp\""));
}

}  // namespace quiltmark
