#pragma once
#include <cstdint>
#include <memory>
#include <string>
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

 private:
  friend Icon newIcon(std::shared_ptr<const engine::Icon> model);
  explicit Icon(std::shared_ptr<const engine::Icon> model) : model_(std::move(model)) {}
  std::shared_ptr<const engine::Icon> model_;
};

}  // namespace quiltmark
