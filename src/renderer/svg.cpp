#include "renderer/svg.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/colorutils.hpp"
#include "util/strfmt.hpp"

namespace quiltmark::renderer {

namespace {

// Below this many tenths the rounded value is formatted from its integer count of tenths,
// which gives the same digits as formatting the double itself but far faster.
constexpr double kIntegerPathLimit = 1e15;

void appendChars(std::string& out, const char* first, const char* last) {
  out.append(first, static_cast<size_t>(last - first));
}

// Values too large for the integer path (and non-finite ones); never met by real icons.
void appendLargeValue(std::string& out, double rounded) {
  const bool whole = rounded == std::trunc(rounded);
  const int decimals = whole ? 0 : 1;
  char scratch[32];
  auto res =
      std::to_chars(scratch, scratch + sizeof scratch, rounded, std::chars_format::fixed, decimals);
  if (res.ec == std::errc()) {
    appendChars(out, scratch, res.ptr);
    return;
  }
  char wide[400];  // the largest double in fixed notation
  res = std::to_chars(wide, wide + sizeof wide, rounded, std::chars_format::fixed, decimals);
  appendChars(out, wide, res.ptr);
}

void appendInteger(std::string& out, int64_t v) {
  char scratch[32];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  appendChars(out, scratch, res.ptr);
}

bool validColor(std::string_view color) {
  return engine::ValidateHexColor(color).has_value();
}

}  // namespace

void svgAppendValue(std::string& out, double value) {
  const double tenths = std::floor(value * svgCoordinatePrecision + 0.5);
  if (!(std::fabs(tenths) < kIntegerPathLimit)) {
    appendLargeValue(out, tenths / svgCoordinatePrecision);
    return;
  }
  const int64_t n = static_cast<int64_t>(tenths);
  const int64_t magnitude = n < 0 ? -n : n;
  const int64_t whole = magnitude / svgCoordinatePrecision;
  const int64_t fraction = magnitude % svgCoordinatePrecision;
  char scratch[32];
  char* p = scratch;
  if (n < 0) *p++ = '-';  // n == 0 takes no sign, so "-0" cannot appear
  p = std::to_chars(p, scratch + sizeof scratch, whole).ptr;
  if (fraction != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + fraction);
  }
  appendChars(out, scratch, p);
}

void SVGPath::AddPolygon(const std::vector<Point>& points) {
  if (points.empty()) return;
  data_ += 'M';
  svgAppendValue(data_, points[0].X);
  data_ += ' ';
  svgAppendValue(data_, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) {
    data_ += 'L';
    svgAppendValue(data_, points[i].X);
    data_ += ' ';
    svgAppendValue(data_, points[i].Y);
  }
  data_ += 'Z';
}

// Two half-circle arcs from the leftmost point; the sweep flag sets the winding, so that an
// inverted circle cuts a hole into the clockwise shapes of its path under the nonzero rule.
void SVGPath::AddCircle(Point topLeft, double size, bool counterClockwise) {
  const double r = size * 0.5;
  const double cx = topLeft.X + r;
  const char* arcFlags = counterClockwise ? " 0 1,0" : " 0 1,1";
  data_ += 'M';
  svgAppendValue(data_, cx - r);
  data_ += ' ';
  svgAppendValue(data_, topLeft.Y + r);

  data_ += 'a';
  svgAppendValue(data_, r);
  data_ += ',';
  svgAppendValue(data_, r);
  data_ += arcFlags;
  data_ += ' ';
  svgAppendValue(data_, size);
  data_ += ",0";

  data_ += 'a';
  svgAppendValue(data_, r);
  data_ += ',';
  svgAppendValue(data_, r);
  data_ += arcFlags;
  data_ += " -";
  svgAppendValue(data_, size);
  data_ += ",0";
}

SVGRenderer::SVGRenderer(int64_t iconSize) : base_(iconSize) {}

void SVGRenderer::SetBackground(std::string_view fillColor, double opacity) {
  base_.SetBackground(fillColor, opacity);
}

// A malformed colour changes nothing, so it can never reach the document.
void SVGRenderer::BeginShape(std::string_view color) {
  if (!validColor(color)) return;
  base_.BeginShape(color);
  const std::string& key = base_.GetCurrentColor();
  if (pathsByColor_.try_emplace(key).second) colorOrder_.push_back(key);
}

SVGPath* SVGRenderer::getCurrentPath() {
  const std::string& color = base_.GetCurrentColor();
  if (color.empty()) return nullptr;
  const auto it = pathsByColor_.find(color);
  return it == pathsByColor_.end() ? nullptr : &it->second;
}

void SVGRenderer::AddPolygon(const std::vector<Point>& points) {
  if (SVGPath* path = getCurrentPath()) path->AddPolygon(points);
}

void SVGRenderer::AddCircle(Point topLeft, double size, bool invert) {
  if (SVGPath* path = getCurrentPath()) path->AddCircle(topLeft, size, invert);
}

std::string SVGRenderer::ToSVG() const {
  const auto [background, opacity] = base_.GetBackground();
  const bool mayHaveBackground = !background.empty() && opacity > 0;

  size_t capacity = svgBaseOverheadBytes;
  if (mayHaveBackground) capacity += svgBackgroundRectBytes;
  for (const auto& color : colorOrder_) {
    const auto it = pathsByColor_.find(color);
    if (it != pathsByColor_.end())
      capacity += it->second.DataString().size() + svgPathOverheadBytes;
  }

  std::string out;
  out.reserve(capacity);
  const int64_t size = base_.GetSize();
  out += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
  appendInteger(out, size);
  out += R"(" height=")";
  appendInteger(out, size);
  out += R"(" viewBox="0 0 )";
  appendInteger(out, size);
  out += ' ';
  appendInteger(out, size);
  out += R"(">)";

  if (mayHaveBackground && validColor(background)) {
    out += R"(<rect width="100%" height="100%" fill=")";
    out += background;
    out += R"(" opacity=")";
    out += util::FormatFixed(opacity, 2);
    out += R"("/>)";
  }

  for (const auto& color : colorOrder_) {
    const auto it = pathsByColor_.find(color);
    if (it == pathsByColor_.end()) continue;
    const std::string& data = it->second.DataString();
    if (data.empty() || !validColor(color)) continue;
    out += R"(<path fill=")";
    out += color;
    out += R"(" d=")";
    out += data;
    out += R"("/>)";
  }

  out += "</svg>";
  return out;
}

}  // namespace quiltmark::renderer
