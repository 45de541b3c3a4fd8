#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark {
namespace engine {
struct Icon;
}

// A read-only view of one icon model; render it any number of times, from any thread.
class Icon {
 public:
  Icon() = default;  // an icon without a model: every output fails with ErrInvalidIcon

  Result<std::string> ToSVG() const;
  Result<std::vector<uint8_t>> ToPNG() const;
  // The SVG or PNG output as a data URI ("data:image/svg+xml;base64,…" or
  // "data:image/png;base64,…"), for `format` "svg" or "png"; another format is ErrInvalidInput,
  // and a failed rendering the error of ToSVG or ToPNG.
  Result<std::string> ToDataURI(std::string_view format) const;

 private:
  friend Icon newIcon(std::shared_ptr<const engine::Icon> model);
  explicit Icon(std::shared_ptr<const engine::Icon> model) : model_(std::move(model)) {}
  std::shared_ptr<const engine::Icon> model_;
};

}  // namespace quiltmark
