#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"

namespace quiltmark {
namespace engine {
struct Icon;
}

// A read-only view of one icon model; render it any number of times, from any thread.
class QUILTMARK_API Icon {
 public:
  Icon() = default;  // an icon without a model: every output fails with ErrInvalidIcon

  // The SVG document and the PNG file of the icon: ErrInvalidIcon for an icon without a model,
  // ErrRenderFailed (with the cause) when the output cannot be made, such as a PNG too large
  // for memory.
  Result<std::string> ToSVG() const;
  Result<std::vector<uint8_t>> ToPNG() const;
  // The SVG or PNG output as a data URI ("data:image/svg+xml;base64,…" or
  // "data:image/png;base64,…"), for `format` "svg" or "png"; another format is ErrInvalidInput,
  // and a failed rendering the error of ToSVG or ToPNG.
  Result<std::string> ToDataURI(std::string_view format) const;

  // What the icon was made of: the SHA-1 of the input as 40 lowercase hexadecimal digits, and
  // the size in pixels (empty and 0 for an icon without a model). With the settings, they name
  // the icon's output, for caching it.
  std::string Hash() const;
  int64_t Size() const;

 private:
  friend Icon newIcon(std::shared_ptr<const engine::Icon> model);
  explicit Icon(std::shared_ptr<const engine::Icon> model) : model_(std::move(model)) {}
  std::shared_ptr<const engine::Icon> model_;
};

}  // namespace quiltmark
