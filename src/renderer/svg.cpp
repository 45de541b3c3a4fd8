#include "renderer/svg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/colorutils.hpp"
#include "renderer/svg_numbers.hpp"

namespace quiltmark::renderer {

namespace {

// A number whose text does not fit the scratch area: the rounded double in full.
void appendWideValue(std::string& out, double value) {
  const double rounded = std::floor(value * svgCoordinatePrecision + 0.5) / svgCoordinatePrecision;
  const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
  char wide[400];  // the largest double in fixed notation
  const auto res =
      std::to_chars(wide, wide + sizeof wide, rounded, std::chars_format::fixed, decimals);
  out.append(wide, res.ptr);
}

// Room given to a colour's path data when it is first written: enough for the largest group
// of a 200 px icon together with the room one shape asks for, so that a typical path never
// grows.
constexpr size_t kPathDataReserve = 1024;
constexpr size_t kTypicalColors = 4;

// What a polygon corner (command, two numbers, a space) or a circle may take at most while
// every number fits its scratch area; long polygons are written a few corners at a time so
// that the room asked for stays small.
constexpr size_t kCornerBytes = 2 + 2 * kSvgNumberScratch;
constexpr size_t kCornersPerRun = 16;
constexpr size_t kCircleBytes = 7 * kSvgNumberScratch + 32;

// Writes into room already given, with no checks: numbers too wide for their scratch area
// mark the run as failed, to be written again through a StringSink.
class RawSink {
 public:
  explicit RawSink(char* p) : p_(p) {}
  void Char(char c) { *p_++ = c; }
  void Text(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }
  void Number(double value) {
    char* end = svgFormatTenths(p_, value);
    failed_ |= end == nullptr;
    if (end != nullptr) p_ = end;
  }
  char* End() const { return p_; }
  bool Failed() const { return failed_; }

 private:
  char* p_;
  bool failed_ = false;
};

// Writes into room already given, for numbers known to come from the digit table.
class TableSink {
 public:
  explicit TableSink(char* p) : p_(p) {}
  void Char(char c) { *p_++ = c; }
  void Number(double value) { p_ = svgFormatTenthsFromTable(p_, value); }
  char* End() const { return p_; }

 private:
  char* p_;
};

// Ordinary appends, for the runs that hold a very wide number.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Char(char c) { out_ += c; }
  void Text(std::string_view text) { out_ += text; }
  void Number(double value) { svgAppendValue(out_, value); }

 private:
  std::string& out_;
};

// Corners [first, last) of a polygon of `count`, and its "Z" after the last corner.
template <class Sink>
void writeCorners(Sink& sink, const Point* points, size_t first, size_t last, size_t count) {
  for (size_t i = first; i < last; ++i) {
    sink.Char(i == 0 ? 'M' : 'L');
    sink.Number(points[i].X);
    sink.Char(' ');
    sink.Number(points[i].Y);
  }
  if (last == count) sink.Char('Z');
}

// Two half-circle arcs from the leftmost point; the sweep flag sets the winding, so that an
// inverted circle cuts a hole into the clockwise shapes of its path under the nonzero rule.
template <class Sink>
void writeCircle(Sink& sink, Point topLeft, double size, bool counterClockwise) {
  const double r = size * 0.5;
  const double cx = topLeft.X + r;
  const std::string_view flags = counterClockwise ? " 0 1,0" : " 0 1,1";
  sink.Char('M');
  sink.Number(cx - r);
  sink.Char(' ');
  sink.Number(topLeft.Y + r);

  sink.Char('a');
  sink.Number(r);
  sink.Char(',');
  sink.Number(r);
  sink.Text(flags);
  sink.Char(' ');
  sink.Number(size);
  sink.Text(",0");

  sink.Char('a');
  sink.Number(r);
  sink.Char(',');
  sink.Number(r);
  sink.Text(flags);
  sink.Text(" -");
  sink.Number(size);
  sink.Text(",0");
}

// Appends what `write` gives to `data`, straight into the string's own storage: at most
// `bound` bytes, unless a number is too wide, when the run is written again by appends.
template <class Write>
void appendRun(std::string& data, size_t bound, const Write& write) {
  if (data.capacity() < kPathDataReserve) data.reserve(kPathDataReserve);
  const size_t old = data.size();
  bool failed = false;
  data.resize_and_overwrite(old + bound, [&](char* buf, size_t) {
    RawSink sink(buf + old);
    write(sink);
    failed = sink.Failed();
    return failed ? old : static_cast<size_t>(sink.End() - buf);
  });
  if (failed) {
    StringSink sink(data);
    write(sink);
  }
}

// A polygon of an icon up to about 1000 px has every number in the table: it is written in
// one go, with no number that could fail.
bool cornersFromTable(const Point* points, size_t count) {
  bool fromTable = true;
  for (size_t i = 0; i < count; ++i) {
    fromTable &= svgTenthsFromTable(points[i].X) & svgTenthsFromTable(points[i].Y);
  }
  return fromTable;
}

// Command, two numbers of at most 5 characters and a space; the last number's 8-byte store
// may reach 3 bytes further.
constexpr size_t kTableCornerBytes = 1 + 5 + 1 + 5;
constexpr size_t kTableStoreSlack = 8;

void appendPolygon(std::string& data, const Point* points, size_t count) {
  if (count <= kCornersPerRun && cornersFromTable(points, count)) {
    if (data.capacity() < kPathDataReserve) data.reserve(kPathDataReserve);
    const size_t old = data.size();
    data.resize_and_overwrite(old + count * kTableCornerBytes + 1 + kTableStoreSlack,
                              [&](char* buf, size_t) {
                                TableSink sink(buf + old);
                                writeCorners(sink, points, 0, count, count);
                                return static_cast<size_t>(sink.End() - buf);
                              });
    return;
  }
  for (size_t first = 0; first < count; first += kCornersPerRun) {
    const size_t last = std::min(count, first + kCornersPerRun);
    appendRun(data, (last - first) * kCornerBytes + 1,
              [&](auto& sink) { writeCorners(sink, points, first, last, count); });
  }
}

bool validColor(std::string_view color) {
  return engine::ValidateHexColor(color).has_value();
}

}  // namespace

void svgAppendValue(std::string& out, double value) {
  char scratch[kSvgNumberScratch];
  if (char* end = svgFormatTenths(scratch, value)) {
    out.append(scratch, end);
  } else {
    appendWideValue(out, value);
  }
}

void SVGPath::AddPolygon(std::span<const Point> points) {
  if (points.empty()) return;
  appendPolygon(data_, points.data(), points.size());
}

void SVGPath::AddCircle(Point topLeft, double size, bool counterClockwise) {
  appendRun(data_, kCircleBytes,
            [&](auto& sink) { writeCircle(sink, topLeft, size, counterClockwise); });
}

SVGRenderer::SVGRenderer(int64_t iconSize) : base_(iconSize) {}

void SVGRenderer::SetBackground(std::string_view fillColor, double opacity) {
  base_.SetBackground(fillColor, opacity);
}

// A malformed colour changes nothing, so it can never reach the document.
void SVGRenderer::BeginShape(std::string_view color) {
  if (!validColor(color)) return;
  base_.BeginShape(color);
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].color == color) {
      current_ = i;
      return;
    }
  }
  if (paths_.capacity() == 0) paths_.reserve(kTypicalColors);
  if (spare_.empty()) {
    paths_.push_back(ColorPath{std::string(color), SVGPath()});
  } else {
    paths_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    paths_.back().color.assign(color);
  }
  current_ = paths_.size() - 1;
}

void SVGRenderer::Reset(int64_t iconSize) {
  base_ = BaseRenderer(iconSize);
  // Taken back in reverse, so that each colour position reuses the same storage every time.
  while (!paths_.empty()) {
    paths_.back().path.Clear();
    spare_.push_back(std::move(paths_.back()));
    paths_.pop_back();
  }
  current_ = kNoPath;
}

// Clear empties the current colour, which makes the remembered entry unreachable; a renderer
// moved from has no entries left.
SVGPath* SVGRenderer::getCurrentPath() {
  if (base_.GetCurrentColor().empty() || current_ >= paths_.size()) return nullptr;
  return &paths_[current_].path;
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
  for (const ColorPath& entry : paths_)
    capacity += entry.path.DataString().size() + svgPathOverheadBytes;

  char sizeText[kSvgNumberScratch];
  const std::string_view size(
      sizeText, std::to_chars(sizeText, sizeText + sizeof sizeText, base_.GetSize()).ptr);

  std::string out;
  out.reserve(capacity);
  out += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
  out += size;
  out += R"(" height=")";
  out += size;
  out += R"(" viewBox="0 0 )";
  out += size;
  out += ' ';
  out += size;
  out += R"(">)";

  if (mayHaveBackground && validColor(background)) {
    out += R"(<rect width="100%" height="100%" fill=")";
    out += background;
    out += R"(" opacity=")";
    svgAppendFixed2(out, opacity);
    out += R"("/>)";
  }

  // Every listed colour passed ValidateHexColor when BeginShape registered it.
  for (const ColorPath& entry : paths_) {
    const std::string& data = entry.path.DataString();
    if (data.empty()) continue;
    out += R"(<path fill=")";
    out += entry.color;
    out += R"(" d=")";
    out += data;
    out += R"("/>)";
  }

  out += "</svg>";
  return out;
}

}  // namespace quiltmark::renderer
