/*
 * Builds a quoted, escaped copy of a text in one pass. Quote decodes a character at a time with
 * DecodeUtf8, then either copies its original bytes or writes an escape, the numeric ones through
 * appendHexEscape. Bytes that don't decode are escaped singly, so malformed input still gives a
 * complete result.
 */
#include "base/quote.hpp"

#include <cstdint>

#include "base/hex_digits.hpp"
#include "base/utf8.hpp"

namespace quiltmark::util {
namespace {

// Printable means a letter, mark, number, punctuation or symbol, or the ASCII space.
// Without full Unicode tables we refuse the classes that are known not to be printable:
// controls, format characters, separators other than U+0020, private use and noncharacters.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c >= 0x80 && c <= 0x9F) return false;
  switch (c) {
    case 0x00A0:
    case 0x00AD:
    case 0x061C:
    case 0x06DD:
    case 0x070F:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return false;
    default:
      break;
  }
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x206F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  // Matches the last two code points of every plane: the mask drops the plane and the lowest bit,
  // so 0x1FFFE and 0x1FFFF both become 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  if (c >= 0xE0000 && c <= 0xE007F) return false;
  // Planes 15 and 16 are private use.
  if (c >= 0xF0000) return false;
  return true;
}

void appendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  // Starts at the highest digit and keeps leading zeros: value 0xA0 with 4 digits takes shifts 12,
  // 8, 4, 0 and gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kLowerHexDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t len = DecodeUtf8(text, i, c);
    if (len == 0) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[i]), 2);
      // Moves on by one byte only, so a valid character right after a bad byte is still decoded.
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(c)) {
          out.append(text.substr(i, len));
        } else if (c < 0x20 || c == 0x7F) {
          // The controls with a short escape were handled by the cases above; the rest come here,
          // such as 0x1B as \x1b.
          appendHexEscape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
          appendHexEscape(out, 'u', c, 4);
        } else {
          // Above 0xFFFF four digits would cut the value short: U+E0001 becomes \U000e0001.
          appendHexEscape(out, 'U', c, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace quiltmark::util
