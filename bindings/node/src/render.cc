#include "render.hpp"

#include <new>
#include <utility>

#include "quiltmark/defaults.hpp"

namespace quiltmark::node {
namespace {

template <class T>
Result<Rendered> wrap(Result<T> r) {
  if (!r) return Fail(std::move(r.error()));
  return Rendered(std::move(*r));
}

}  // namespace

Result<Rendered> Render(const Generator& generator, const Context& ctx, std::string_view value,
                        int64_t size, const Request& request) {
  try {
    auto icon = generator.Generate(ctx, value, size);
    if (!icon) return Fail(std::move(icon.error()));
    // Rendering takes no context: a task cancelled while its model was built stops here.
    if (auto err = ctx.Err()) return Fail(std::move(*err));
    switch (request.output) {
      case Output::SVG:
        return wrap(icon->ToSVG());
      case Output::PNG:
        return wrap(icon->ToPNG());
      case Output::WebP:
        return wrap(request.quality ? icon->ToWebP(*request.quality) : icon->ToWebP());
      case Output::DataURI:
        return wrap(icon->ToDataURI(request.uriFormat));
    }
    return Fail(Error("quiltmark: unknown output"));
  } catch (const std::bad_alloc&) {
    // The library turns its own allocation failures into errors; this is the copy of a result.
    return Fail(Error("quiltmark: out of memory"));
  }
}

int64_t InputLengthLimit(const Config& config) {
  if (config.MaxInputLength < 0) return -1;
  return config.MaxInputLength == 0 ? defaults::kMaxInputLength : config.MaxInputLength;
}

}  // namespace quiltmark::node
