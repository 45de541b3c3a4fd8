/*
 * Turns golden cases into text and back, and runs them. FormatCase writes the settings that differ
 * from the defaults, and ParseLine starts from the same defaults and overwrites what a line names,
 * so the key names must agree between the two. Quote and Reader::text are a matching pair for
 * strings, as number and parseNumber are for numbers. Outcome condenses a generator run to digests
 * or quoted error texts, and LosslessWebPPixels gives the WebP pixels in a form that can be
 * compared with the PNG field. Nothing is kept between calls.
 */
#include "golden/golden.hpp"

#include <openssl/evp.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <set>
#include <system_error>
#include <vector>

#include "base/hex_digits.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::golden {
namespace {

// A run is written as a repeated piece once it covers this many bytes.
constexpr size_t kMinRunBytes = 32;
// Limits Quote to 16 unit lengths per position; a unit of 17 bytes or more is not looked for.
constexpr size_t kMaxRunUnit = 16;

std::string hex(const unsigned char* bytes, size_t n) {
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) util::WriteHexByte(&out[2 * i], bytes[i]);
  return out;
}

// EVP_Digest returns 1 on success. A failure becomes text in the record instead of ending the run.
std::string sha256(const void* data, size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdSize = 0;
  if (EVP_Digest(data, size, md, &mdSize, EVP_sha256(), nullptr) != 1) return "sha256-failed";
  return hex(md, mdSize);
}

void appendPiece(std::string& out, std::string_view piece) {
  out += '"';
  for (const char c : piece) {
    // char may be signed, and bytes from 0x80 up would then be negative; the unsigned value gives
    // the same range test and digits on every platform.
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (b >= 0x20 && b < 0x7f) {
          out += c;
        } else {
          char digits[2];
          util::WriteHexByte(digits, b);
          // Exactly two digits, the number Reader::text takes, so byte 0x01 followed by the letter
          // a is written \x01a and still reads as two bytes.
          out.append("\\x").append(digits, 2);
        }
    }
  }
  out += '"';
}

// How many times the unit of length p starting at i repeats from there on.
size_t repeats(std::string_view s, size_t i, size_t p) {
  // The first unit counts without a check, so the caller must leave room for it. In ababab with i
  // = 0 and p = 2 the next two units match and the result is 3.
  size_t k = 1;
  while (i + (k + 1) * p <= s.size() && s.compare(i + k * p, p, s, i, p) == 0) ++k;
  return k;
}

template <class T>
std::string number(T v) {
  char buf[64];
  // 64 characters are ample: a double needs at most 24 and a 64-bit integer 20. The text does not
  // depend on the locale, and -0.0, infinities and NaN come out as -0, inf and nan, which
  // from_chars reads again.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest exact form for doubles
  return std::string(buf, r.ptr);
}

bool sameBits(double a, double b) {
  // With == a -0.0 would pass for 0.0 and drop out of the line, while a NaN would differ even from
  // itself.
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool sameRange(const LightnessRange& a, const LightnessRange& b) {
  return sameBits(a.Min, b.Min) && sameBits(a.Max, b.Max);
}

std::string range(const LightnessRange& r) {
  return number(r.Min) + "," + number(r.Max);
}

// Reads from the front of `rest`, dropping what it read.
class Reader {
 public:
  // Holds a view and copies nothing, so the text must outlive the Reader and the words taken from
  // it.
  explicit Reader(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  // remove_prefix past the end is undefined, hence the limit.
  void skip(size_t n) { rest_.remove_prefix(std::min(n, rest_.size())); }
  bool consume(std::string_view prefix) {
    if (!rest_.starts_with(prefix)) return false;
    rest_.remove_prefix(prefix.size());
    return true;
  }
  // Up to the next blank or the end.
  std::string_view word() {
    // find gives npos, the largest size_t, when no blank is left; the minimum turns that into the
    // whole rest. The blank itself stays for the caller to consume.
    const size_t n = std::min(rest_.find(' '), rest_.size());
    const std::string_view w = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return w;
  }

  // A quoted text: pieces in quotes, each perhaps repeated (*N), joined by +.
  std::expected<std::string, std::string> text() {
    std::string out;
    do {
      std::string piece;
      if (!consume("\"")) return std::unexpected("expected a quoted text at: " + excerpt());
      for (;;) {
        if (rest_.empty()) return std::unexpected(std::string("unterminated quoted text"));
        const char c = rest_.front();
        rest_.remove_prefix(1);
        // An escaped quote does not get here, since the escape branch takes the backslash and the
        // character after it together.
        if (c == '"') break;
        if (c != '\\') {
          piece += c;
          continue;
        }
        if (rest_.empty()) return std::unexpected(std::string("unterminated escape"));
        const char e = rest_.front();
        rest_.remove_prefix(1);
        switch (e) {
          case '\\':
            piece += '\\';
            break;
          case '"':
            piece += '"';
            break;
          case 't':
            piece += '\t';
            break;
          case 'n':
            piece += '\n';
            break;
          case 'r':
            piece += '\r';
            break;
          case 'x': {
            unsigned value = 0;
            const auto r = std::from_chars(
                rest_.data(), rest_.data() + std::min<size_t>(2, rest_.size()), value, 16);
            // Checking ptr as well as ec refuses a single digit: the conversion of \x4 before a
            // closing quote succeeds but stops after one character.
            if (r.ec != std::errc() || r.ptr != rest_.data() + 2) {
              return std::unexpected("bad \\x escape at: " + excerpt());
            }
            rest_.remove_prefix(2);
            piece += static_cast<char>(value);
            break;
          }
          default:
            return std::unexpected("unknown escape \\" + std::string(1, e));
        }
      }
      size_t count = 1;
      if (consume("*")) {
        const auto w = digits();
        const auto r = std::from_chars(w.data(), w.data() + w.size(), count);
        // A count too large for size_t fails through ec. For "ab"*3 the loop below appends ababab.
        if (w.empty() || r.ec != std::errc() || count == 0) {
          return std::unexpected("bad repeat count at: " + excerpt());
        }
      }
      out.reserve(out.size() + piece.size() * count);
      for (size_t i = 0; i < count; ++i) out += piece;
    } while (consume("+"));
    return out;
  }

  std::string excerpt() const { return std::string(rest_.substr(0, 40)); }

 private:
  std::string_view digits() {
    size_t n = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    const std::string_view w = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return w;
  }

  std::string_view rest_;
};

template <class T>
std::expected<T, std::string> parseNumber(std::string_view w) {
  T v{};
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  // The whole word must be used up, so 64x is refused, as are an empty word and a value outside
  // T's range.
  if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size()) {
    return std::unexpected("not a number: " + std::string(w));
  }
  return v;
}

std::expected<std::vector<double>, std::string> parseList(std::string_view w) {
  std::vector<double> out;
  for (;;) {
    const size_t comma = std::min(w.find(','), w.size());
    auto v = parseNumber<double>(w.substr(0, comma));
    if (!v) return std::unexpected(v.error());
    out.push_back(*v);
    // No further comma means this was the last number. A trailing comma leaves an empty word for
    // the next round, which parseNumber refuses.
    if (comma == w.size()) return out;
    w.remove_prefix(comma + 1);
  }
}

std::expected<LightnessRange, std::string> parseRange(std::string_view w) {
  auto list = parseList(w);
  if (!list) return std::unexpected(list.error());
  // The count is the one thing checked: 0.9,0.4 is accepted with Min above Max and goes on to the
  // generator as it stands.
  if (list->size() != 2) return std::unexpected("expected min,max: " + std::string(w));
  return LightnessRange{(*list)[0], (*list)[1]};
}

// Stores a parsed value into its field; gives why the text is not one, or nothing.
template <class T>
std::string store(std::expected<T, std::string> parsed, T& field) {
  // An empty result means success, so an error text must not be empty. On failure the field keeps
  // its earlier value.
  if (!parsed) return parsed.error();
  field = std::move(*parsed);
  return {};
}

// The pixels of a PNG as libpng decodes them to 8-bit RGBA.
std::string pixelsDigest(const std::vector<uint8_t>& bytes) {
  // Hashing decoded pixels instead of file bytes lets the compression change without touching the
  // record. The struct must be zeroed and carry the version before the first libpng call.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    return "png-undecodable=" + Quote(img.message);
  }
  // Has to come after the header is read, which sets format to the file's own, and before
  // PNG_IMAGE_SIZE, which then gives width * height * 4 bytes.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return "png-undecodable=" + Quote(img.message);
  }
  return "png=" + number(img.width) + "x" + number(img.height) + ":" +
         sha256(rgba.data(), rgba.size());
}

// The pixels of a WebP file as libwebp decodes them to 8-bit RGBA, written as pixelsDigest
// writes a PNG's.
std::string webpPixelsDigest(const std::vector<uint8_t>& bytes) {
  int width = 0, height = 0;
  uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
  // A null buffer means decoding failed and leaves nothing to free; otherwise the buffer is the
  // caller's and needs WebPFree once hashed.
  if (rgba == nullptr) return "webp-undecodable";
  const std::string digest = sha256(rgba, size_t(width) * size_t(height) * 4);
  WebPFree(rgba);
  return "png=" + number(width) + "x" + number(height) + ":" + digest;
}

}  // namespace

// Scans from the left and takes the longest run that starts at each position. The letters hi
// followed by 40 a's become "hi"+"a"*40, while 31 a's alone stay one literal piece.
std::string Quote(std::string_view s) {
  std::string out;
  size_t literalStart = 0;
  bool first = true;
  auto flush = [&](size_t end) {
    if (end > literalStart) {
      if (!first) out += '+';
      appendPiece(out, s.substr(literalStart, end - literalStart));
      first = false;
    }
  };
  size_t i = 0;
  while (i < s.size()) {
    size_t bestUnit = 0, bestCount = 0;
    for (size_t p = 1; p <= kMaxRunUnit && i + 2 * p <= s.size(); ++p) {
      const size_t k = repeats(s, i, p);
      // Only a longer run replaces the best so far, so the shortest unit wins a tie: ab repeated
      // 20 times covers 40 bytes with p = 2 and again with p = 4, and "ab"*20 is kept.
      if (k >= 2 && k * p >= kMinRunBytes && k * p > bestUnit * bestCount) {
        bestUnit = p;
        bestCount = k;
      }
    }
    if (bestCount == 0) {
      // literalStart stays behind, so the bytes passed over gather into one piece for the next
      // flush.
      ++i;
      continue;
    }
    flush(i);
    if (!first) out += '+';
    appendPiece(out, s.substr(i, bestUnit));
    out += '*' + number(bestCount);
    first = false;
    i += bestUnit * bestCount;
    literalStart = i;
  }
  flush(s.size());
  // first is still true here only for an empty text, and Reader::text needs at least one quoted
  // piece.
  if (first) out = "\"\"";
  return out;
}

// The keys come in a fixed order, size first and in last, so equal cases give equal text; the
// corpus writer drops duplicates by it.
std::string FormatCase(const Case& c) {
  const Config d = DefaultConfig();
  const Config& g = c.config;
  std::string out = "size=" + number(c.size);
  auto add = [&](const char* key, const std::string& value) {
    out.append(" ").append(key).append("=").append(value);
  };
  if (!sameBits(g.Padding, d.Padding)) add("padding", number(g.Padding));
  if (!sameBits(g.Radius, d.Radius)) add("radius", number(g.Radius));
  if (!sameBits(g.ColorSaturation, d.ColorSaturation)) {
    add("color-saturation", number(g.ColorSaturation));
  }
  if (!sameBits(g.GrayscaleSaturation, d.GrayscaleSaturation)) {
    add("grayscale-saturation", number(g.GrayscaleSaturation));
  }
  if (!sameRange(g.ColorLightnessRange, d.ColorLightnessRange)) {
    add("color-lightness", range(g.ColorLightnessRange));
  }
  if (!sameRange(g.GrayscaleLightnessRange, d.GrayscaleLightnessRange)) {
    add("grayscale-lightness", range(g.GrayscaleLightnessRange));
  }
  // An empty list leaves the key out, since parseList has no form for one.
  if (!g.HueRestrictions.empty()) {
    std::string list;
    for (const double h : g.HueRestrictions) {
      if (!list.empty()) list += ',';
      list += number(h);
    }
    add("hue-restrictions", list);
  }
  if (g.BackgroundColor != d.BackgroundColor) add("bg-color", Quote(g.BackgroundColor));
  if (g.PNGSupersampling != d.PNGSupersampling) {
    add("png-supersampling", number(g.PNGSupersampling));
  }
  if (g.MaxIconSize != d.MaxIconSize) add("max-icon-size", number(g.MaxIconSize));
  if (g.MaxInputLength != d.MaxInputLength) add("max-input-length", number(g.MaxInputLength));
  if (g.MaxComplexity != d.MaxComplexity) add("max-complexity", number(g.MaxComplexity));
  if (!c.png) add("formats", "svg");
  add("in", Quote(c.input));
  return out;
}

// A case refused by the configuration or by Generate gives a single error= field. Once there is an
// icon, SVG and PNG are recorded independently, so a failure of one still leaves the other's
// field.
std::string Outcome(const Case& c) {
  auto generator = NewGeneratorWithConfig(c.config, 16);
  if (!generator) return "error=" + Quote(generator.error().Message());
  auto icon = generator->Generate(Context::Background(), c.input, c.size);
  if (!icon) return "error=" + Quote(icon.error().Message());

  std::string out;
  if (auto svg = icon->ToSVG()) {
    out = "svg=" + sha256(svg->data(), svg->size());
  } else {
    out = "svg-error=" + Quote(svg.error().Message());
  }
  if (c.png) {
    auto png = icon->ToPNG();
    out += ' ';
    out += png ? pixelsDigest(*png) : "png-error=" + Quote(png.error().Message());
  }
  return out;
}

// Does not look at c.png, so it also answers for a case whose line records the SVG alone.
std::string LosslessWebPPixels(const Case& c) {
  auto generator = NewGeneratorWithConfig(c.config, 16);
  if (!generator) return "error=" + Quote(generator.error().Message());
  auto icon = generator->Generate(Context::Background(), c.input, c.size);
  if (!icon) return "error=" + Quote(icon.error().Message());
  auto webp = icon->ToWebP();
  return webp ? webpPixelsDigest(*webp) : "webp-error=" + Quote(webp.error().Message());
}

std::expected<Line, std::string> ParseLine(std::string_view text) {
  Line line;
  Config& g = line.c.config;
  Reader r(text);
  std::set<std::string, std::less<>> seen;
  auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
  for (bool firstField = true;; firstField = false) {
    // Exactly one blank separates fields; a second one would become part of the next key, which is
    // then refused as unknown.
    if (!firstField && !r.consume(" ")) return fail("expected a blank at: " + r.excerpt());
    // Tested before the search for a key, because the = of the arrow would otherwise end an empty
    // key.
    if (r.consume("=> ")) break;
    const size_t eq = r.rest().find('=');
    if (eq == std::string_view::npos) return fail("expected key=value at: " + r.excerpt());
    const std::string key(r.rest().substr(0, eq));
    r.skip(eq + 1);
    if (!seen.insert(key).second) return fail("repeated setting " + key);

    // These two may hold blanks, so their quotes mark the end; word() would stop in the middle of
    // "hello world".
    if (key == "in" || key == "bg-color") {
      auto t = r.text();
      if (!t) return fail(key + ": " + t.error());
      (key == "in" ? line.c.input : g.BackgroundColor) = std::move(*t);
      continue;
    }
    const std::string_view w = r.word();
    std::string why;
    if (key == "size") {
      why = store(parseNumber<int64_t>(w), line.c.size);
    } else if (key == "padding") {
      why = store(parseNumber<double>(w), g.Padding);
    } else if (key == "radius") {
      why = store(parseNumber<double>(w), g.Radius);
    } else if (key == "color-saturation") {
      why = store(parseNumber<double>(w), g.ColorSaturation);
    } else if (key == "grayscale-saturation") {
      why = store(parseNumber<double>(w), g.GrayscaleSaturation);
    } else if (key == "color-lightness") {
      why = store(parseRange(w), g.ColorLightnessRange);
    } else if (key == "grayscale-lightness") {
      why = store(parseRange(w), g.GrayscaleLightnessRange);
    } else if (key == "hue-restrictions") {
      why = store(parseList(w), g.HueRestrictions);
    } else if (key == "png-supersampling") {
      why = store(parseNumber<int64_t>(w), g.PNGSupersampling);
    } else if (key == "max-icon-size") {
      why = store(parseNumber<int64_t>(w), g.MaxIconSize);
    } else if (key == "max-input-length") {
      why = store(parseNumber<int64_t>(w), g.MaxInputLength);
    } else if (key == "max-complexity") {
      why = store(parseNumber<int64_t>(w), g.MaxComplexity);
    } else if (key == "formats") {
      if (w != "svg") why = "formats must be svg when given, got " + std::string(w);
      line.c.png = false;
    } else {
      why = "unknown setting";
    }
    if (!why.empty()) return fail(key + ": " + why);
  }
  if (!seen.contains("size") || !seen.contains("in")) return fail("a case needs size= and in=");
  // Taken as it stands, blanks included, as Outcome puts one between its fields.
  line.expected = std::string(r.rest());
  if (line.expected.empty()) return fail("nothing recorded after =>");
  return line;
}

}  // namespace quiltmark::golden
