#include "renderer/svg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/colorutils.hpp"
#include "util/strfmt.hpp"

namespace quiltmark::renderer {

namespace {

// Room every formatted number is given: enough for any value short of about 1e30.
constexpr size_t kValueScratch = 32;

// Below this many tenths the rounded value is formatted from its integer count of tenths,
// which gives the same digits as formatting the rounded double itself, far faster.
constexpr double kIntegerPathLimit = 1e15;

// Writes value, rounded to tenths, into [first, first + kValueScratch). Gives the end of the
// text, or nullptr for the rare values whose text needs more room.
char* formatValue(char* first, double value) {
  const double scaled = value * svgCoordinatePrecision + 0.5;
  if (std::fabs(scaled) < kIntegerPathLimit) {
    // floor(scaled), without the library call: truncate, then step down for negatives.
    int64_t n = static_cast<int64_t>(scaled);
    if (static_cast<double>(n) > scaled) --n;
    const int64_t magnitude = n < 0 ? -n : n;
    const int64_t whole = magnitude / svgCoordinatePrecision;
    const int64_t fraction = magnitude % svgCoordinatePrecision;
    char* p = first;
    if (n < 0) *p++ = '-';  // n == 0 takes no sign, so "-0" cannot appear
    p = std::to_chars(p, first + kValueScratch, whole).ptr;
    if (fraction != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + fraction);
    }
    return p;
  }
  // Huge or non-finite values: format the rounded double itself.
  const double rounded = std::floor(scaled) / svgCoordinatePrecision;
  const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
  const auto res =
      std::to_chars(first, first + kValueScratch, rounded, std::chars_format::fixed, decimals);
  return res.ec == std::errc() ? res.ptr : nullptr;
}

void appendWideValue(std::string& out, double value) {
  const double rounded = std::floor(value * svgCoordinatePrecision + 0.5) / svgCoordinatePrecision;
  const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
  char wide[400];  // the largest double in fixed notation
  const auto res =
      std::to_chars(wide, wide + sizeof wide, rounded, std::chars_format::fixed, decimals);
  out.append(wide, res.ptr);
}

// Room given to a colour's path data when it is first written: the data of a typical group.
constexpr size_t kPathDataReserve = 256;
constexpr size_t kTypicalColors = 4;

// Gathers separators and numbers in stack scratch and hands them to the path data in few
// appends, instead of one small append per character and number.
class PathWriter {
 public:
  explicit PathWriter(std::string& out) : out_(out) {
    if (out_.capacity() < kPathDataReserve) out_.reserve(kPathDataReserve);
  }
  PathWriter(const PathWriter&) = delete;
  PathWriter& operator=(const PathWriter&) = delete;
  ~PathWriter() { flush(); }

  void Char(char c) {
    if (room() < 1) flush();
    *p_++ = c;
  }
  void Text(std::string_view text) {  // short literals only
    if (room() < text.size()) flush();
    p_ = std::copy(text.begin(), text.end(), p_);
  }
  void Number(double value) {
    if (room() < kValueScratch) flush();
    if (char* end = formatValue(p_, value)) {
      p_ = end;
      return;
    }
    flush();
    appendWideValue(out_, value);
  }

 private:
  size_t room() const { return static_cast<size_t>(buf_ + sizeof buf_ - p_); }
  void flush() {
    out_.append(buf_, p_);
    p_ = buf_;
  }

  std::string& out_;
  char buf_[256];
  char* p_ = buf_;
};

void appendInteger(std::string& out, int64_t v) {
  char scratch[kValueScratch];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  out.append(scratch, res.ptr);
}

bool validColor(std::string_view color) {
  return engine::ValidateHexColor(color).has_value();
}

}  // namespace

void svgAppendValue(std::string& out, double value) {
  char scratch[kValueScratch];
  if (char* end = formatValue(scratch, value)) {
    out.append(scratch, end);
  } else {
    appendWideValue(out, value);
  }
}

void SVGPath::AddPolygon(std::span<const Point> points) {
  if (points.empty()) return;
  PathWriter w(data_);
  char command = 'M';
  for (const Point& p : points) {
    w.Char(command);
    w.Number(p.X);
    w.Char(' ');
    w.Number(p.Y);
    command = 'L';
  }
  w.Char('Z');
}

// Two half-circle arcs from the leftmost point; the sweep flag sets the winding, so that an
// inverted circle cuts a hole into the clockwise shapes of its path under the nonzero rule.
void SVGPath::AddCircle(Point topLeft, double size, bool counterClockwise) {
  const double r = size * 0.5;
  const double cx = topLeft.X + r;
  const std::string_view flags = counterClockwise ? " 0 1,0" : " 0 1,1";
  PathWriter w(data_);
  w.Char('M');
  w.Number(cx - r);
  w.Char(' ');
  w.Number(topLeft.Y + r);

  w.Char('a');
  w.Number(r);
  w.Char(',');
  w.Number(r);
  w.Text(flags);
  w.Char(' ');
  w.Number(size);
  w.Text(",0");

  w.Char('a');
  w.Number(r);
  w.Char(',');
  w.Number(r);
  w.Text(flags);
  w.Text(" -");
  w.Number(size);
  w.Text(",0");
}

SVGRenderer::SVGRenderer(int64_t iconSize) : base_(iconSize) {}

SVGRenderer::SVGRenderer(const SVGRenderer& other)
    : base_(other.base_), pathsByColor_(other.pathsByColor_), colorOrder_(other.colorOrder_) {
  const auto it = pathsByColor_.find(base_.GetCurrentColor());
  currentPath_ = it == pathsByColor_.end() ? nullptr : &it->second;
}

SVGRenderer& SVGRenderer::operator=(const SVGRenderer& other) {
  if (this != &other) *this = SVGRenderer(other);
  return *this;
}

void SVGRenderer::SetBackground(std::string_view fillColor, double opacity) {
  base_.SetBackground(fillColor, opacity);
}

// A malformed colour changes nothing, so it can never reach the document.
void SVGRenderer::BeginShape(std::string_view color) {
  if (!validColor(color)) return;
  base_.BeginShape(color);
  const std::string& key = base_.GetCurrentColor();
  if (colorOrder_.empty()) {  // an icon has at most three groups
    colorOrder_.reserve(kTypicalColors);
    pathsByColor_.reserve(kTypicalColors);
  }
  const auto [it, added] = pathsByColor_.try_emplace(key);
  if (added) colorOrder_.push_back(key);
  currentPath_ = &it->second;
}

// Clear empties the current colour, which makes the cached path unreachable.
SVGPath* SVGRenderer::getCurrentPath() {
  return base_.GetCurrentColor().empty() ? nullptr : currentPath_;
}

void SVGRenderer::AddPolygon(std::span<const Point> points) {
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
