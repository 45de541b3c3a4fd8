#pragma once
// The PNG renderer: shapes are recorded in a space defaults::kPNGSupersampling (eight) times
// finer than the image, then rasterised one band of rows at a time and encoded.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/color.hpp"
#include "quiltmark/defaults.hpp"
#include "quiltmark/errors.hpp"
#include "renderer/renderer.hpp"

namespace quiltmark::renderer {

using engine::RGBA;

struct BBox {
  int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

struct ShapeCommand {
  std::string Type;           // "background", "polygon", "circle" or "clip"
  std::vector<Point> Points;  // polygon vertices in supersampled space
  Point Center;               // circle centre in supersampled space
  // circle radius, or the clip's corner radius, in supersampled pixels. A clip applies to the
  // whole picture wherever it stands in the list: every sample outside the image's square with
  // corners of that radius is transparent.
  double Size = 0;
  bool Invert = false;  // always false: inversion is settled by the colour
  RGBA Color;
  renderer::BBox BBox;
};

class PNGRenderer final : public RecordingRenderer {
 public:
  // Allocates nothing in proportion to the size: the image is made when it is rendered.
  explicit PNGRenderer(int64_t iconSize);

  void AddCircle(Point topLeft, double size, bool invert) override;
  void AddPolygon(std::span<const Point> points) override;
  // The shapes that follow are painted in this colour, read once here rather than for every
  // shape.
  void BeginShape(std::string_view color) override;
  void BeginShapeColor(const engine::RGBA& color) override;
  void SetBackground(std::string_view fillColor, double opacity) override;
  // Records the clip as a command of its own, so that whatever rasterises the recorded shapes
  // draws it; 0 records none.
  void SetCornerRadius(double fraction) override;
  void Clear() override {
    RecordingRenderer::Clear();
    paint_ = kNoPaint;
  }

  const std::vector<ShapeCommand>& Shapes() const { return shapes_; }
  RGBA BackgroundColor() const { return bgColor_; }

  // Paints the recorded shapes into `out`, which holds GetSize()² pixels of premultiplied
  // RGBA, row after row: the image that ToPNG writes, for another writer of the same pixels.
  void Rasterize(uint8_t* out) const;

  // The complete PNG file at the icon size, or at outputSize x outputSize.
  // Sizes too large to allocate or whose byte count overflows fail with an error.
  Result<std::vector<uint8_t>> ToPNG();
  Result<std::vector<uint8_t>> ToPNGWithSize(int64_t outputSize);

 private:
  int64_t finalSize_;
  RGBA bgColor_{0, 0, 0, 0};
  // What a shape without a valid colour is painted in: opaque black.
  static constexpr RGBA kNoPaint{0, 0, 0, 255};
  RGBA paint_ = kNoPaint;  // the colour of the current BeginShape
  std::vector<ShapeCommand> shapes_;
};

}  // namespace quiltmark::renderer
