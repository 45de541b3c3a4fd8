#pragma once
// The SVG writer: one path of data per colour, written as one single-line document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/color.hpp"
#include "renderer/renderer.hpp"
#include "renderer/svg/svg_numbers.hpp"

namespace quiltmark::renderer {

// The writer of the SVG documents and the version of its bytes. A major version keeps every
// byte of them (the golden corpus holds it to that), so this changes only with a new one.
inline constexpr std::string_view kSVGWriterVersion = "quiltmark-svg/1";

inline constexpr int svgCoordinatePrecision = 10;      // path numbers are rounded to tenths
inline constexpr size_t svgBaseOverheadBytes = 150;    // document pre-size
inline constexpr size_t svgBackgroundRectBytes = 100;  // added when a background may be written
inline constexpr size_t svgPathOverheadBytes = 50;     // added per colour with a path

// Appends value rounded to tenths (halves upwards): "12", "7.5", "-2.2", never "-0".
void svgAppendValue(std::string& out, double value);

class SVGPath {
 public:
  // A polygon of an icon has a few corners, all of whose numbers come from the digit table:
  // that case is written here, inline, straight into the path's room; anything else takes the
  // general writer.
  void AddPolygon(std::span<const Point> points) {
    if (points.empty()) return;
    if (points.size() <= kShortPolygon && appendTablePolygon(points.data(), points.size())) {
      return;
    }
    appendPolygon(points.data(), points.size());
  }
  void AddCircle(Point topLeft, double size, bool counterClockwise);
  std::string_view DataString() const { return {room_.data(), size_}; }
  // Appends path data written earlier, as it stands.
  void AppendData(std::string_view data) { appendText(data); }
  // Empties the data but keeps its storage.
  void Clear() { size_ = 0; }

 private:
  static constexpr size_t kShortPolygon = 8;
  // A table corner: command, two numbers of at most 5 characters and a space; the last
  // number's 8-byte store may reach 3 bytes past its text.
  static constexpr size_t kTableCornerBytes = 1 + 5 + 1 + 5;
  static constexpr size_t kStoreSlack = 8;

  // Room for `bytes` more after the text.
  char* room(size_t bytes) {
    if (room_.size() - size_ < bytes) grow(bytes);
    return room_.data() + size_;
  }
  void grow(size_t bytes);
  bool appendTablePolygon(const Point* points, size_t count) {
    char* const start = room(count * kTableCornerBytes + 1 + kStoreSlack);
    char* p = start;
    for (size_t i = 0; i < count; ++i) {
      *p = i == 0 ? 'M' : 'L';
      p = svgPutTableTenths(p + 1, points[i].X);
      if (p == nullptr) return false;
      *p = ' ';
      p = svgPutTableTenths(p + 1, points[i].Y);
      if (p == nullptr) return false;
    }
    *p++ = 'Z';
    size_ += static_cast<size_t>(p - start);
    return true;
  }
  void appendPolygon(const Point* points, size_t count);
  void appendText(std::string_view text);

  // The path data is the first size_ bytes of room_; the rest is room to write into, so
  // that appending a shape needs no more than one comparison before its bytes are stored.
  std::string room_;
  size_t size_ = 0;
};

// A colour's text in a fixed room, zero-filled after the text, so that two are compared in a
// couple of word comparisons and the text is copied in one store. Checked colour texts are at
// most 9 characters.
struct SVGColorText {
  SVGColorText() = default;
  explicit SVGColorText(std::string_view text) {
    size = static_cast<uint8_t>(text.size());
    std::memcpy(bytes, text.data(), text.size());
  }
  explicit SVGColorText(const engine::RGBA& color)
      : size(static_cast<uint8_t>(engine::WriteColorText(color, bytes))) {}
  std::string_view view() const { return {bytes, size}; }
  bool operator==(const SVGColorText& other) const {
    uint64_t a[2], b[2];
    std::memcpy(a, bytes, sizeof a);
    std::memcpy(b, other.bytes, sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
  }

  char bytes[16] = {};
  uint8_t size = 0;
};

// The fixed text around a document's paths: before them the root element's start tag, the
// rounded clip with the start tag of the group it clips, and the background rectangle; after
// them the group's and the root's end tags. The size, the corner radius and the background
// alone decide it, and documents written one after another mostly share those, so each thread
// keeps the frames it made last (For) rather than putting their pieces together every time.
class SVGFrame {
 public:
  // cornerRadius is a fraction of the size as the renderers draw it (DrawnCornerRadius), 0 for
  // a square; the rectangle is written for a valid colour text with an opacity above 0.
  SVGFrame(int64_t iconSize, double cornerRadius, std::string_view background, double opacity);
  // Makes this the frame of these settings.
  void Assign(int64_t iconSize, double cornerRadius, std::string_view background, double opacity);
  // This thread's frame for these settings; valid until its next call.
  static const SVGFrame& For(int64_t iconSize, double cornerRadius, std::string_view background,
                             double opacity);

  std::string_view Open() const { return std::string_view(text_).substr(0, openBytes_); }
  std::string_view Close() const { return std::string_view(text_).substr(openBytes_); }
  // The document's pre-size, paths left out (see svgPathOverheadBytes).
  size_t ReserveBytes() const { return reserveBytes_; }
  bool Is(int64_t iconSize, double cornerRadius, std::string_view background, double opacity) const;

 private:
  bool valid_ = false;  // whether the settings below are those of the text
  int64_t size_ = 0;
  double radius_ = 0;
  std::string background_;
  double opacity_ = 0;
  std::string text_;  // the opening part, then the closing one
  size_t openBytes_ = 0;
  size_t reserveBytes_ = 0;
};

// One group's share of a document: its colour and the path data drawn for it.
struct SVGPathPiece {
  SVGColorText color;
  std::string_view data;
};

// The document of a frame and the pieces of its groups in order: one path per colour, in the
// order of the colours' first pieces, holding the data of all of that colour's pieces in
// order; a colour without any data has no path. The string is pre-sized as the frame and the
// paths ask (svgPathOverheadBytes per colour) and allocated once.
std::string WriteSVGDocument(const SVGFrame& frame, std::span<const SVGPathPiece> pieces);

class SVGRenderer final : public RecordingRenderer {
 public:
  explicit SVGRenderer(int64_t iconSize);
  // A copy draws into its own paths, never into those of the renderer it was copied from.
  SVGRenderer(const SVGRenderer& other) = default;
  SVGRenderer& operator=(const SVGRenderer& other) = default;
  SVGRenderer(SVGRenderer&&) noexcept = default;
  SVGRenderer& operator=(SVGRenderer&&) noexcept = default;

  // Own operations. The two drawing calls are inline, so that a caller that knows it holds
  // an SVGRenderer pays no dispatch for them.
  void AddCircle(Point topLeft, double size, bool invert) override {
    if (current_ < paths_.size()) paths_[current_].path.AddCircle(topLeft, size, invert);
  }
  void AddPolygon(std::span<const Point> points) override {
    if (current_ < paths_.size()) paths_[current_].path.AddPolygon(points);
  }
  void BeginShape(std::string_view color) override;
  // The colour's text is made here, and needs no check.
  void BeginShapeColor(const engine::RGBA& color) override;
  void SetBackground(std::string_view fillColor, double opacity) override;
  // Clearing empties the current colour, so that no shape reaches a path until the next
  // BeginShape.
  void Clear() override {
    RecordingRenderer::Clear();
    current_ = kNoPath;
  }

  // The path data of the current colour so far; empty when there is no current colour.
  std::string_view CurrentPathData() const {
    return current_ < paths_.size() ? paths_[current_].path.DataString() : std::string_view();
  }
  bool HasCurrentPath() const { return current_ < paths_.size(); }
  // Appends path data that this writer wrote before, for a caller that knows the shapes it
  // is about to draw to be the ones that gave it; nothing when there is no current colour.
  void AppendPathData(std::string_view data) {
    if (current_ < paths_.size()) paths_[current_].path.AppendData(data);
  }

  // The whole document; may be called any time, changes nothing.
  std::string ToSVG() const;

  // Makes this a new, empty renderer of the given size that keeps the storage of its paths,
  // so that a caller writing many documents one after another need not allocate it again.
  void Reset(int64_t iconSize);

 private:
  struct ColorPath {
    SVGColorText color;  // exactly as passed to BeginShape
    SVGPath path;
  };
  // Makes the path of this colour the current one, adding it after the others if it is new.
  void usePath(const SVGColorText& color);
  [[gnu::noinline]] void addPath();
  static constexpr size_t kNoPath = static_cast<size_t>(-1);

  // The colours of this document are the first used_ entries, in the order of first use,
  // which is the order of the document; the entries after them are kept from earlier
  // documents for their storage. An icon has at most three colours: a linear search by text
  // beats hashing them.
  std::vector<ColorPath> paths_;
  size_t used_ = 0;
  // The entry of the current colour, or kNoPath while there is none (before the first valid
  // BeginShape and after Clear). Always below used_ otherwise, and an index, so that copies
  // need no fixing up; a renderer moved from has no entries, which any index fails.
  size_t current_ = kNoPath;
};

}  // namespace quiltmark::renderer
