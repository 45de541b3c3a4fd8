// Hexadecimal colour texts and hash digits: every reader of them agrees with a plain
// re-reading of the same text, and with the other readers, on any bytes.
#include <cmath>
#include <limits>
#include <optional>

#include "base/hash.hpp"
#include "engine/model/colorutils.hpp"
#include "fuzz_support.hpp"
#include "quiltmark/config.hpp"

namespace {

using quiltmark::fuzz::Check;

// Gives 0 to 15 for a digit of either case and -1 for any other byte, which is what allDigits
// tests for. 'f' gives 'f' - 'a' + 10 = 15.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for an empty run as well, so a caller that must refuse empty text has to test for it
// separately.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (digitValue(c) < 0) return false;
  }
  return true;
}

// The value of a run of hexadecimal digits, or none when it passes the signed 64-bit range.
std::optional<int64_t> readDigits(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    // Tested before multiplying: a value up to max >> 4 still fits after another digit, so v
    // cannot wrap. Leading zeros cost nothing; 7 and fifteen more digits pass, while 8 and fifteen
    // more give none.
    if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) >> 4)) return std::nullopt;
    // Needs digits only: a -1 cast to unsigned would become a huge value. Callers run allDigits
    // first.
    v = v * 16 + static_cast<uint64_t>(digitValue(c));
  }
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(v);
}

void checkColor(std::string_view text, double opacity) {
  namespace engine = quiltmark::engine;
  // The sizes count the '#', so they stand for 3, 4, 6 or 8 digits. The size test comes first
  // because text[0] must not be read from an empty text.
  const bool wellFormed =
      text.size() >= 1 && text[0] == '#' && allDigits(text.substr(1)) &&
      (text.size() == 4 || text.size() == 5 || text.size() == 7 || text.size() == 9);

  const auto valid = engine::ValidateHexColor(text);
  const auto rgba = engine::ParseHexColorToRGBA(text);
  Check(valid.has_value() == wellFormed, "ValidateHexColor disagrees with the colour pattern");
  Check(rgba.has_value() == wellFormed, "ParseHexColorToRGBA disagrees with the colour pattern");
  Check(engine::ParseHexColorToEngine(text).has_value() == wellFormed,
        "ParseHexColorToEngine disagrees with the colour pattern");

  if (!wellFormed) {
    const std::string prefix = text.empty() || text[0] != '#'
                                   ? "quiltmark: engine: hex color parsing failed: invalid color "
                                     "format: "
                                   : "quiltmark: engine: hex color parsing failed: invalid hex "
                                     "color format: ";
    // The error can be read here because the check above has ended the run if the parser accepted
    // a malformed text. The whole text is expected back, zero bytes included.
    Check(rgba.error().Message() == prefix + std::string(text), "unexpected parse error text");
  } else {
    const std::string_view d = text.substr(1);
    const bool shortForm = d.size() <= 4;
    // A short digit is doubled, d * 16 + d = d * 17, so #f80 gives 255, 136, 0. Component 3 is 255
    // when the text has no alpha digits.
    const auto component = [&](size_t i) -> int {
      if (shortForm) return i < d.size() ? digitValue(d[i]) * 17 : 255;
      return 2 * i < d.size() ? digitValue(d[2 * i]) * 16 + digitValue(d[2 * i + 1]) : 255;
    };
    Check(rgba->R == component(0) && rgba->G == component(1) && rgba->B == component(2) &&
              rgba->A == component(3),
          "components differ from the digits");

    const auto shaded = engine::ParseHexColorForRenderer(text, opacity);
    Check(shaded.has_value(), "ParseHexColorForRenderer refused a well-formed colour");
    Check(shaded->R == rgba->R && shaded->G == rgba->G && shaded->B == rgba->B,
          "opacity changed a colour component");
    // NaN fails both comparisons, so it is left out along with -1 and infinity. With alpha 255 and
    // opacity 0.5 the product 127.5 must give 127.
    if (opacity >= 0 && opacity <= 1) {
      Check(shaded->A == static_cast<int>(std::trunc(rgba->A * opacity)),
            "alpha is not the written alpha times the opacity, truncated");
    }
  }

  // The library takes only #rgb and #rrggbb as a background, or nothing.
  quiltmark::Config config;
  config.BackgroundColor = std::string(text);
  // The forms with alpha digits, sizes 5 and 9, are well-formed for the engine's parsers yet must
  // be refused here.
  const bool libraryForm = text.empty() || (wellFormed && (text.size() == 4 || text.size() == 7));
  Check(config.Validate().has_value() == libraryForm, "the library's colour check disagrees");
}

// Most bytes become small signed offsets, 0xff giving -1, so they land near short texts; the two
// end values are swapped for the 64-bit extremes to try overflow.
int64_t position(uint8_t b) {
  if (b == 0x80) return std::numeric_limits<int64_t>::min();
  if (b == 0x7f) return std::numeric_limits<int64_t>::max();
  return static_cast<int8_t>(b);
}

void checkHash(std::string_view text, int64_t start, int64_t octets) {
  namespace util = quiltmark::util;
  const auto valid = util::ValidateHash(text);
  Check(valid.has_value() == util::IsValidHash(text), "ValidateHash and IsValidHash disagree");
  Check(valid.has_value() == (text.size() > 10 && allDigits(text)), "ValidateHash is wrong");

  const auto whole = util::ParseHexInt(text);
  // The emptiness test is needed because allDigits accepts an empty text.
  const auto expected = !text.empty() && allDigits(text) ? readDigits(text) : std::nullopt;
  Check(whole.has_value() == expected.has_value(), "ParseHexInt accepts the wrong texts");
  if (whole) Check(*whole == *expected, "ParseHexInt reads the wrong value");

  const auto length = static_cast<int64_t>(text.size());
  const auto got = util::ParseHex(text, start, octets);
  const auto slow = util::detail::parseHexRun(text, start, octets);
  Check(got.has_value() == slow.has_value() && (!got || *got == *slow),
        "the single-digit path and the general reader disagree");
  if (got) Check(*got >= 0, "a run of digits read as a negative number");

  // The run the reader takes: a negative start counts from the end, a long run is cut short.
  if (start < 0 && start >= -length) start += length;
  // With 11 characters, start -3 has become 8. A start below -length was left negative, so it is
  // refused here, as is every start on an empty text.
  if (start < 0 || start >= length) {
    Check(!got, "read outside the text");
    return;
  }
  const int64_t left = length - start;
  // Comparing octets with what is left avoids start + octets, which could overflow at the 64-bit
  // maximum. Zero or less means up to the end; from 8 of 11, a request for 5 takes 3.
  const int64_t take = octets <= 0 || octets > left ? left : octets;
  const std::string_view run = text.substr(static_cast<size_t>(start), static_cast<size_t>(take));
  const auto want = allDigits(run) ? readDigits(run) : std::nullopt;
  Check(got.has_value() == want.has_value(), "ParseHex accepts the wrong runs");
  if (got) Check(*got == *want, "ParseHex reads the wrong value");
}

void checkDigest(std::string_view text) {
  const std::string hash = quiltmark::util::ComputeHash(text);
  Check(hash.size() == 40 && quiltmark::util::IsValidHash(hash), "a digest is not 40 digits");
  // Needed besides IsValidHash, which accepts uppercase digits too.
  for (char c : hash) Check(!(c >= 'A' && c <= 'F'), "a digest has an uppercase digit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  // The unsplit input goes first, so a plain colour or hash text is tested as it stands, without
  // three leading bytes lost to parameters.
  checkColor(whole, 1.0);
  checkHash(whole, 0, 1);

  // Then the bytes as a start, a run length and an opacity in front of the text.
  quiltmark::fuzz::Bytes in(data, size);
  const int64_t start = position(in.Byte());
  const int64_t octets = position(in.Byte());
  const uint8_t o = in.Byte();
  // Bytes 0 to 252 spread evenly over 0 to 1, so 126 gives 0.5; the three above are kept for
  // values outside that range.
  const double opacity = o == 0xff   ? std::numeric_limits<double>::quiet_NaN()
                         : o == 0xfe ? std::numeric_limits<double>::infinity()
                         : o == 0xfd ? -1.0
                                     : o / 252.0;
  const std::string_view text = in.Rest();
  checkColor(text, opacity);
  checkHash(text, start, octets);
  checkDigest(text);
  return 0;
}
