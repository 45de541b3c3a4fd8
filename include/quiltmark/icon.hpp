#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"
#include "quiltmark/facts.hpp"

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
  // The WebP file of the icon. Without a quality it is lossless and decodes to exactly the
  // pixels of ToPNG's file; its bytes, though, may differ between versions of the encoder
  // (EncoderVersion("webp") in version.hpp). With a quality of 1 to 100 it is lossy, smaller, and
  // its pixels are not promised. A quality outside 1 to 100 is ErrInvalidInput (whatever the
  // icon); otherwise the errors are ToPNG's, ErrRenderFailed also carrying an encoder failure
  // such as running out of memory or a size over WebP's limit of 16,383 pixels. A failure
  // never gives part of a file.
  Result<std::vector<uint8_t>> ToWebP() const;
  Result<std::vector<uint8_t>> ToWebP(int quality) const;
  // The output as a data URI ("data:image/svg+xml;base64,…", "data:image/png;base64,…" or
  // "data:image/webp;base64,…"), for `format` "svg", "png" or "webp" (lossless); another format
  // is ErrInvalidInput, and a failed rendering the error of ToSVG, ToPNG or ToWebP.
  Result<std::string> ToDataURI(std::string_view format) const;

  // What the icon was made of: the SHA-1 of the input as 40 lowercase hexadecimal digits, and
  // the size in pixels (empty and 0 for an icon without a model). With the settings, they name
  // the icon's output, for caching it.
  std::string Hash() const;
  int64_t Size() const;
  // The hash, size, complexity score, hue, colours and the shape of every cell: what the
  // outputs draw, as data. ErrInvalidIcon for an icon without a model.
  Result<IconFacts> Facts() const;

 private:
  friend Icon newIcon(std::shared_ptr<const engine::Icon> model);
  explicit Icon(std::shared_ptr<const engine::Icon> model) : model_(std::move(model)) {}
  std::shared_ptr<const engine::Icon> model_;
};

}  // namespace quiltmark
