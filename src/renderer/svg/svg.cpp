#include "renderer/svg/svg.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/colorutils.hpp"

namespace quiltmark::renderer {

namespace {

// A number whose text does not fit the scratch area: the rounded double in full.
void appendWideValue(std::string& out, double value) {
  char wide[400];  // the largest double in fixed notation
  out.append(wide, detail::formatRoundedTenths(wide, wide + sizeof wide,
                                               value * svgCoordinatePrecision + 0.5));
}

// Room given to a colour's path data when it is first written: enough for the largest group
// of a 200 px icon together with the room one shape asks for, so that a typical path never
// grows.
constexpr size_t kPathDataReserve = 1024;
constexpr size_t kTypicalColors = 4;

// What a circle may take at most while each of its numbers comes from the digit table (up to
// 5 characters each): the start point, two arcs (command, radii, flags, step with its sign,
// ",0"), and the last number's 8-byte store.
constexpr size_t kTableNumberBytes = 5;
constexpr size_t kTableArcBytes = 1 + 2 * kTableNumberBytes + 1 + 7 + 1 + kTableNumberBytes + 2;
constexpr size_t kTableCircleBytes = 2 + 2 * kTableNumberBytes + 2 * kTableArcBytes + 8;

// Two half-circle arcs from the leftmost point; the sweep flag sets the winding, so that an
// inverted circle cuts a hole into the clockwise shapes of its path under the nonzero rule.
struct CircleNumbers {
  CircleNumbers(Point topLeft, double size) : size(size), r(size * 0.5) {
    const double cx = topLeft.X + r;
    startX = cx - r;
    startY = topLeft.Y + r;
  }
  double size, r, startX, startY;
};

// One arc of a circle's text, numbers from the table: "a" r "," r " 0 1," sweep, then " " and
// the step for the first arc, " -" and the step for the second.
char* writeTableArc(char* p, const CircleNumbers& c, char sweep, bool back) {
  *p = 'a';
  if (!(p = svgPutTableTenths(p + 1, c.r))) return nullptr;
  *p = ',';
  if (!(p = svgPutTableTenths(p + 1, c.r))) return nullptr;
  std::memcpy(p, " 0 1,", 5);
  p[5] = sweep;
  p[6] = ' ';
  p += 7;
  if (back) *p++ = '-';
  if (!(p = svgPutTableTenths(p, c.size))) return nullptr;
  std::memcpy(p, ",0", 2);
  return p + 2;
}

// The circle's text with every number from the table, or nullptr when one is not in it.
char* writeTableCircle(char* p, const CircleNumbers& c, bool counterClockwise) {
  const char sweep = counterClockwise ? '0' : '1';
  *p = 'M';
  if (!(p = svgPutTableTenths(p + 1, c.startX))) return nullptr;
  *p = ' ';
  if (!(p = svgPutTableTenths(p + 1, c.startY))) return nullptr;
  if (!(p = writeTableArc(p, c, sweep, false))) return nullptr;
  return writeTableArc(p, c, sweep, true);
}

// The general text of a circle, number by number.
void appendCircleText(std::string& out, const CircleNumbers& c, bool counterClockwise) {
  const std::string_view flags = counterClockwise ? " 0 1,0" : " 0 1,1";
  out += 'M';
  svgAppendValue(out, c.startX);
  out += ' ';
  svgAppendValue(out, c.startY);
  for (const std::string_view step : {std::string_view(" "), std::string_view(" -")}) {
    out += 'a';
    svgAppendValue(out, c.r);
    out += ',';
    svgAppendValue(out, c.r);
    out += flags;
    out += step;
    svgAppendValue(out, c.size);
    out += ",0";
  }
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

void SVGPath::grow(size_t bytes) {
  room_.resize(std::max({2 * room_.size(), size_ + bytes, kPathDataReserve}));
}

void SVGPath::appendText(std::string_view text) {
  std::memcpy(room(text.size()), text.data(), text.size());
  size_ += text.size();
}

// Long polygons and numbers off the table: built number by number, then copied in.
void SVGPath::appendPolygon(const Point* points, size_t count) {
  std::string text;
  text.reserve(count * 2 * kSvgNumberScratch);
  for (size_t i = 0; i < count; ++i) {
    text += i == 0 ? 'M' : 'L';
    svgAppendValue(text, points[i].X);
    text += ' ';
    svgAppendValue(text, points[i].Y);
  }
  text += 'Z';
  appendText(text);
}

void SVGPath::AddCircle(Point topLeft, double size, bool counterClockwise) {
  const CircleNumbers c(topLeft, size);
  char* const start = room(kTableCircleBytes);
  if (char* end = writeTableCircle(start, c, counterClockwise)) {
    size_ += static_cast<size_t>(end - start);
    return;
  }
  std::string text;
  appendCircleText(text, c, counterClockwise);
  appendText(text);
}

namespace {

constexpr std::string_view kSvgOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")";
constexpr std::string_view kSvgHeight = R"(" height=")";
constexpr std::string_view kSvgViewBox = R"(" viewBox="0 0 )";
constexpr std::string_view kSvgOpenEnd = R"(">)";

// The root element's start tag for an icon size.
// Appends the root element's start tag to head.
void appendDocumentHead(std::string& head, int64_t iconSize) {
  char sizeText[kSvgNumberScratch];
  const std::string_view size(sizeText,
                              std::to_chars(sizeText, sizeText + sizeof sizeText, iconSize).ptr);
  head.append(kSvgOpen).append(size).append(kSvgHeight).append(size).append(kSvgViewBox);
  head.append(size).append(" ").append(size).append(kSvgOpenEnd);
}

}  // namespace

SVGRenderer::SVGRenderer(int64_t iconSize) : RecordingRenderer(iconSize) {}

void SVGRenderer::SetBackground(std::string_view fillColor, double opacity) {
  base_.SetBackground(fillColor, opacity);
}

// A malformed colour changes nothing, so it can never reach the document.
void SVGRenderer::BeginShape(std::string_view color) {
  if (!engine::IsHexColor(color)) return;
  base_.BeginShape(color);
  usePath(SVGColorText(color));
}

void SVGRenderer::BeginShapeColor(const engine::RGBA& color) {
  const SVGColorText text(color);
  base_.BeginShape(text.view());
  usePath(text);
}

void SVGRenderer::usePath(const SVGColorText& color) {
  for (size_t i = 0; i < used_; ++i) {
    if (paths_[i].color == color) {
      current_ = i;
      return;
    }
  }
  if (used_ == paths_.size()) addPath();
  ColorPath& entry = paths_[used_];
  entry.color = color;
  entry.path.Clear();
  current_ = used_++;
}

// Out of line: a writer that is reused meets this only for its first documents.
void SVGRenderer::addPath() {
  if (paths_.capacity() == 0) paths_.reserve(kTypicalColors);
  paths_.emplace_back();
}

void SVGRenderer::Reset(int64_t iconSize) {
  base_.Reset(iconSize);
  used_ = 0;
  current_ = kNoPath;
}

namespace {

constexpr std::string_view kRectOpen = R"(<rect width="100%" height="100%" fill=")";
constexpr std::string_view kRectOpacity = R"(" opacity=")";
constexpr std::string_view kElementEnd = R"("/>)";
constexpr std::string_view kPathOpen = R"(<path fill=")";
constexpr std::string_view kPathData = R"(" d=")";
constexpr std::string_view kSvgClose = "</svg>";

// Copies texts one after another into room that is known to be large enough.
class Writer {
 public:
  explicit Writer(char* p) : p_(p) {}
  Writer& operator<<(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
    return *this;
  }
  Writer& operator<<(char c) {
    *p_++ = c;
    return *this;
  }
  // A colour's whole room in one fixed-size store, of which the text is kept: whatever the
  // room holds past the text is written over by what follows, which is always longer.
  Writer& operator<<(const SVGColorText& color) {
    std::memcpy(p_, color.bytes, sizeof color.bytes);
    p_ += color.size;
    return *this;
  }

 private:
  char* p_;
};

constexpr std::string_view kClipOpen = R"(<clipPath id="quiltmark-round-)";
constexpr std::string_view kClipData = R"("><path d="M)";
constexpr std::string_view kClipGroup = R"("/></clipPath><g clip-path="url(#quiltmark-round-)";
constexpr std::string_view kClipGroupEnd = ")\">";
constexpr std::string_view kArcFlags = " 0 0 1 ";
constexpr std::string_view kGroupClose = "</g>";

// The three numbers of a rounded clip's text, each written once: r, size − r and the size.
// Both r and size − r come from r's one count of tenths, so that every arc meets its sides
// exactly and the four corners mirror each other.
class ClipNumbers {
 public:
  ClipNumbers(int64_t iconSize, double rTenths)
      : r_(rTenths / svgCoordinatePrecision),
        far_((static_cast<double>(iconSize) * svgCoordinatePrecision - rTenths) /
             svgCoordinatePrecision),
        size_(static_cast<double>(iconSize)),
        sides_(2 * rTenths != static_cast<double>(iconSize) * svgCoordinatePrecision),
        arcs_(rTenths != 0) {}
  ClipNumbers(const ClipNumbers&) = delete;
  ClipNumbers& operator=(const ClipNumbers&) = delete;

  // The clip and the start tag of the group it clips: a path around the icon's square whose
  // corners are clockwise quarter arcs of radius r; sides of length 0 (a circle) are left out,
  // and so are arcs of radius 0. The id names the size and the radius, so that icons inlined
  // into one page that share an id share the clip as well. Written to any sink with << for
  // texts and characters.
  template <class Sink>
  void Write(Sink& out) const {
    const std::string_view r = r_.text, far = far_.text, size = size_.text;
    auto line = [&](char command, std::string_view to) {
      if (sides_) out << command << to;
    };
    auto arc = [&](std::string_view x, std::string_view y) {
      if (arcs_) out << 'A' << r << ' ' << r << kArcFlags << x << ' ' << y;
    };
    out << kClipOpen << size << '-' << r << kClipData << r << ' ' << '0';
    line('H', far);
    arc(size, r);
    line('V', far);
    arc(far, size);
    line('H', r);
    arc("0", far);
    line('V', r);
    arc(r, "0");
    out << 'Z' << kClipGroup << size << '-' << r << kClipGroupEnd;
  }

 private:
  struct Number {
    explicit Number(double value) {
      if (char* end = svgFormatTenths(room, value)) {
        text = std::string_view(room, static_cast<size_t>(end - room));
      } else {
        svgAppendValue(wide, value);
        text = wide;
      }
    }
    char room[kSvgNumberScratch];
    std::string wide;  // a number too long for the room
    std::string_view text;
  };
  Number r_, far_, size_;
  bool sides_, arcs_;
};

// Appends what a writer would write to a text.
struct Appender {
  Appender& operator<<(std::string_view piece) {
    text.append(piece);
    return *this;
  }
  Appender& operator<<(char c) {
    text += c;
    return *this;
  }
  std::string& text;
};

// The clip's corner radius in tenths of a pixel, as the number writer rounds r.
double clipTenths(int64_t iconSize, double cornerRadius) {
  const double r = cornerRadius * static_cast<double>(iconSize);
  return std::floor(r * svgCoordinatePrecision + 0.5);
}

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

}  // namespace

SVGFrame::SVGFrame(int64_t iconSize, double cornerRadius, std::string_view background,
                   double opacity) {
  Assign(iconSize, cornerRadius, background, opacity);
}

// Written into the storage of the frame it replaces: a stream of icons each of a new size
// makes a frame for each, and that costs no allocation once the texts are long enough.
void SVGFrame::Assign(int64_t iconSize, double cornerRadius, std::string_view background,
                      double opacity) {
  valid_ = false;  // no settings stand for the text while it is being written
  const bool rounded = cornerRadius > 0;
  const bool mayHaveBackground = !background.empty() && opacity > 0;
  const bool hasBackground = mayHaveBackground && engine::IsHexColor(background);
  text_.clear();
  appendDocumentHead(text_, iconSize);
  const size_t headBytes = text_.size();
  Appender out{text_};
  if (rounded) ClipNumbers(iconSize, clipTenths(iconSize, cornerRadius)).Write(out);
  const size_t clipOpen = text_.size() - headBytes;
  if (hasBackground) {
    std::string opacityText;  // a few characters, within the string's own room
    svgAppendFixed2(opacityText, opacity);
    out << kRectOpen << background << kRectOpacity << opacityText << kElementEnd;
  }
  openBytes_ = text_.size();
  if (rounded) out << kGroupClose;
  out << kSvgClose;
  reserveBytes_ = svgBaseOverheadBytes + (rounded ? clipOpen + kGroupClose.size() : 0) +
                  (mayHaveBackground ? svgBackgroundRectBytes : 0);
  size_ = iconSize;
  radius_ = cornerRadius;
  background_.assign(background);
  opacity_ = opacity;
  valid_ = true;
}

bool SVGFrame::Is(int64_t iconSize, double cornerRadius, std::string_view background,
                  double opacity) const {
  return valid_ && size_ == iconSize && sameBits(radius_, cornerRadius) && background_ == background &&
         sameBits(opacity_, opacity);
}

const SVGFrame& SVGFrame::For(int64_t iconSize, double cornerRadius, std::string_view background,
                              double opacity) {
  // A slot per size: a service answering a few sizes in turn keeps each one's frame.
  constexpr size_t kSlots = 8;
  thread_local std::array<std::optional<SVGFrame>, kSlots> frames;
  const auto mixed = static_cast<uint64_t>(iconSize) * 0x9E3779B97F4A7C15u;
  std::optional<SVGFrame>& slot = frames[mixed >> 61];
  if (!slot) {
    slot.emplace(iconSize, cornerRadius, background, opacity);
  } else if (!slot->Is(iconSize, cornerRadius, background, opacity)) {
    slot->Assign(iconSize, cornerRadius, background, opacity);
  }
  return *slot;
}

std::string WriteSVGDocument(const SVGFrame& frame, std::span<const SVGPathPiece> pieces) {
  // For each piece, the bytes of its colour's data when it is the colour's first piece, and
  // kLater for the others; an icon has a few pieces, so a search beats hashing their colours.
  constexpr size_t kLater = static_cast<size_t>(-1);
  constexpr size_t kInlinePieces = 8;
  std::array<size_t, kInlinePieces> inlineBytes;
  std::vector<size_t> manyBytes;
  size_t* pathBytes = inlineBytes.data();
  if (pieces.size() > kInlinePieces) {
    manyBytes.resize(pieces.size());
    pathBytes = manyBytes.data();
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    pathBytes[i] = pieces[i].data.size();
    for (size_t j = 0; j < i; ++j) {
      if (pathBytes[j] != kLater && pieces[j].color == pieces[i].color) {
        pathBytes[j] += pieces[i].data.size();
        pathBytes[i] = kLater;
        break;
      }
    }
  }

  // The exact length first, so that the document is written in one pass into the room
  // reserved for it.
  size_t capacity = frame.ReserveBytes();
  size_t length = frame.Open().size() + frame.Close().size();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t data = pathBytes[i];
    if (data == kLater) continue;
    capacity += data + svgPathOverheadBytes;
    if (data == 0) continue;
    length +=
        kPathOpen.size() + pieces[i].color.size + kPathData.size() + data + kElementEnd.size();
  }

  std::string out;
  out.reserve(capacity);
  out.resize_and_overwrite(length, [&](char* buf, size_t) {
    Writer w(buf);
    w << frame.Open();
    for (size_t i = 0; i < pieces.size(); ++i) {
      const size_t data = pathBytes[i];
      if (data == kLater || data == 0) continue;
      w << kPathOpen << pieces[i].color << kPathData << pieces[i].data;
      // Later pieces of the colour, if all of its data are not in yet.
      for (size_t j = i + 1, written = pieces[i].data.size(); written < data; ++j) {
        if (pieces[j].color == pieces[i].color) {
          w << pieces[j].data;
          written += pieces[j].data.size();
        }
      }
      w << kElementEnd;
    }
    w << frame.Close();
    return length;
  });
  return out;
}

std::string SVGRenderer::ToSVG() const {
  // Each colour has a path of its own already: a piece per path.
  constexpr size_t kInlinePaths = 8;
  std::array<SVGPathPiece, kInlinePaths> inlinePieces;
  std::vector<SVGPathPiece> manyPieces;
  std::span<SVGPathPiece> pieces(inlinePieces.data(), used_);
  if (used_ > kInlinePaths) {
    manyPieces.resize(used_);
    pieces = manyPieces;
  }
  for (size_t i = 0; i < used_; ++i) pieces[i] = {paths_[i].color, paths_[i].path.DataString()};
  const SVGFrame& frame = SVGFrame::For(base_.GetSize(), base_.CornerRadius(),
                                        base_.BackgroundColor(), base_.BackgroundOpacity());
  return WriteSVGDocument(frame, pieces);
}

}  // namespace quiltmark::renderer
