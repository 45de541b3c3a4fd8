#include "quiltmark/icon.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/model/drawing_memo.hpp"
#include "library/icon_internal.hpp"
#include "renderer/png/png.hpp"
#include "renderer/svg/svg.hpp"
#include "renderer/webp/webp.hpp"

namespace quiltmark {
namespace {

// The type texts are short constants: comparing length and bytes directly spares a library
// call per shape.
template <size_t N>
bool hasType(const engine::Shape& shape, const char (&type)[N]) {
  return shape.Type.size() == N - 1 && std::memcmp(shape.Type.data(), type, N - 1) == 0;
}

template <class R>
Status replayShape(R& r, const engine::Shape& shape) {
  if (hasType(shape, "circle")) {
    r.AddCircle(engine::Point{shape.CircleX, shape.CircleY}, shape.CircleSize, shape.Invert);
    return {};
  }
  if (hasType(shape, "polygon")) {
    if (shape.Points.size() < 3) {
      return Fail(
          Error("polygon must have at least 3 points, got " + std::to_string(shape.Points.size())));
    }
    r.AddPolygon(shape.Points);
    return {};
  }
  return Fail(Error(std::string("unsupported shape type: ").append(shape.Type)));
}

Error invalidIcon() {
  return NewErrInvalidIcon("icon data is nil");
}

// The model's size truncated toward zero; sizes beyond the integer range (a model not made by the
// generator, or a size near the int64 limit that became 2^63 as a double) saturate instead of
// overflowing.
int64_t renderSize(double size) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63, the first double out of range
  if (std::isnan(size)) return 0;
  if (size >= kLimit) return std::numeric_limits<int64_t>::max();
  if (size <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(size);
}

}  // namespace

Icon newIcon(std::shared_ptr<const engine::Icon> model) {
  return Icon(std::move(model));
}

namespace {

// The path data the SVG writer made for recent drawings (one memo per thread): a group with a
// drawing key that was written before is appended as it was written.
using PathDataMemo = engine::DrawingMemo<std::string, 256>;

// The replay for any renderer type: through the drawing contract for renderToRenderer, and
// with direct calls for a renderer whose type is known here, which is most of the cost of an
// SVG document. The SVG writer also takes the path data of a group with a drawing key from
// the memo, or leaves it there for the next group with that key.
template <class R>
Status replay(R& r, const engine::Icon& model, PathDataMemo* memo = nullptr) {
  // Square icons make no call for the clip, so that they are drawn exactly as before it was.
  if (model.Config && model.Config->CornerRadius > 0) r.SetCornerRadius(model.Config->CornerRadius);
  if (model.Config && model.Config->BackColor) {
    const engine::Color& bg = *model.Config->BackColor;
    r.SetBackground(bg.String(), static_cast<double>(bg.A) / 255.0);
  }
  for (const engine::ShapeGroup& group : model.Shapes) {
    size_t before = 0;
    bool remember = false;
    r.BeginShapeColor(group.Paint());
    if constexpr (std::is_same_v<R, renderer::SVGRenderer>) {
      if (memo != nullptr && group.DrawingKey != 0 && r.HasCurrentPath()) {
        if (const std::string* data = memo->Find(group.DrawingKey)) {
          r.AppendPathData(*data);
          r.EndShape();
          continue;
        }
        before = r.CurrentPathData().size();
        remember = true;
      }
    }
    for (const engine::Shape& shape : group.Shapes) {
      if (auto st = replayShape(r, shape); !st) {
        return Fail(Wrap("shape rendering failed", st.error()));
      }
    }
    if constexpr (std::is_same_v<R, renderer::SVGRenderer>) {
      if (remember) memo->Keep(group.DrawingKey).assign(r.CurrentPathData().substr(before));
    }
    r.EndShape();
  }
  return {};
}

// The document of a model whose every group has path data in the memo (the generator's
// groups, once this thread has written their drawings): the frame of its settings around
// those data, with no shape replayed. Nothing for any other model.
std::optional<std::string> documentFromMemo(const engine::Icon& model, const PathDataMemo& memo) {
  constexpr size_t kMaxGroups = 3;  // one per kind of shape
  const size_t groups = model.Shapes.size();
  if (groups > kMaxGroups) return std::nullopt;
  std::array<renderer::SVGPathPiece, kMaxGroups> pieces;
  for (size_t i = 0; i < groups; ++i) {
    const engine::ShapeGroup& group = model.Shapes[i];
    const std::string* data = group.DrawingKey != 0 ? memo.Find(group.DrawingKey) : nullptr;
    if (data == nullptr) return std::nullopt;
    pieces[i] = {renderer::SVGColorText(group.Paint()), *data};
  }
  // The settings as the replay hands them to the writer.
  double radius = 0;
  renderer::SVGColorText background;
  double opacity = 0;
  if (model.Config) {
    if (model.Config->CornerRadius > 0) {
      radius = renderer::DrawnCornerRadius(model.Config->CornerRadius);
    }
    if (const auto& bg = model.Config->BackColor) {
      background = renderer::SVGColorText(bg->Paint());
      opacity = static_cast<double>(bg->A) / 255.0;
    }
  }
  const renderer::SVGFrame& frame =
      renderer::SVGFrame::For(renderSize(model.Size), radius, background.view(), opacity);
  return renderer::WriteSVGDocument(frame, std::span(pieces.data(), groups));
}

}  // namespace

Status renderToRenderer(renderer::Renderer& r, const engine::Icon& model) {
  return replay(r, model);
}

Result<std::string> Icon::ToSVG() const {
  if (!model_) return Fail(invalidIcon());
  try {
    // One renderer per thread, reset for each document, so that its path buffers are
    // allocated once rather than for every icon.
    thread_local renderer::SVGRenderer svg(0);
    thread_local PathDataMemo memo;
    if (auto doc = documentFromMemo(*model_, memo)) return std::move(*doc);
    svg.Reset(renderSize(model_->Size));
    if (auto st = replay(svg, *model_, &memo); !st) {
      return Fail(NewErrRenderFailed("SVG", st.error()));
    }
    return svg.ToSVG();
  } catch (const std::bad_alloc&) {
    return Fail(NewErrRenderFailed("SVG", Error("out of memory while writing the document")));
  }
}

Result<std::vector<uint8_t>> Icon::ToPNG() const {
  if (!model_) return Fail(invalidIcon());
  // The PNG renderer refuses images it cannot allocate; catching bad_alloc is the last line
  // for any allocation that still fails on the way.
  try {
    renderer::PNGRenderer png(renderSize(model_->Size));
    if (auto st = renderToRenderer(png, *model_); !st) {
      return Fail(NewErrRenderFailed("PNG", st.error()));
    }
    auto bytes = png.ToPNG();
    if (!bytes) return Fail(NewErrRenderFailed("PNG", bytes.error()));
    return std::move(*bytes);
  } catch (const std::bad_alloc&) {
    return Fail(NewErrRenderFailed("PNG", Error("image is too large: out of memory")));
  }
}

namespace {

// The model drawn by the PNG renderer's recording, and written as WebP.
Result<std::vector<uint8_t>> renderWebP(const engine::Icon& model,
                                        const renderer::WebPEncoding& encoding) {
  try {
    renderer::PNGRenderer recording(renderSize(model.Size));
    if (auto st = renderToRenderer(recording, model); !st) {
      return Fail(NewErrRenderFailed("WebP", st.error()));
    }
    auto bytes = renderer::EncodeWebP(recording, encoding);
    if (!bytes) return Fail(NewErrRenderFailed("WebP", bytes.error()));
    return std::move(*bytes);
  } catch (const std::bad_alloc&) {
    return Fail(NewErrRenderFailed("WebP", Error("image is too large: out of memory")));
  }
}

}  // namespace

Result<std::vector<uint8_t>> Icon::ToWebP() const {
  if (!model_) return Fail(invalidIcon());
  return renderWebP(*model_, renderer::WebPEncoding{});
}

Result<std::vector<uint8_t>> Icon::ToWebP(int quality) const {
  if (quality < 1 || quality > 100) {
    return Fail(
        NewErrInvalidInput("quality", std::to_string(quality), "must be between 1 and 100"));
  }
  if (!model_) return Fail(invalidIcon());
  renderer::WebPEncoding lossy;
  lossy.LossyQuality = quality;
  return renderWebP(*model_, lossy);
}

std::string Icon::Hash() const {
  return model_ ? model_->Hash : std::string();
}

int64_t Icon::Size() const {
  return model_ ? renderSize(model_->Size) : 0;
}

}  // namespace quiltmark
