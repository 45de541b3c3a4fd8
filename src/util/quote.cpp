#include "util/quote.hpp"

#include <cstdint>

namespace quiltmark::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 character at text[i]; returns its length, or 0 when the bytes there are
// not a valid, shortest-form encoding of a scalar value.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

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
  // Matches the last two code points of each plane, whatever the upper bits: 0x1FFFF & 0xFFFE is
  // 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  if (c >= 0xE0000 && c <= 0xE007F) return false;
  if (c >= 0xF0000) return false;
  return true;
}

void appendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(value >> shift) & 0xF]);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t len = decodeUtf8(text, i, c);
    if (len == 0) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text[i]), 2);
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
          appendHexEscape(out, 'x', c, 2);
        } else if (c <= 0xFFFF) {
          appendHexEscape(out, 'u', c, 4);
        } else {
          appendHexEscape(out, 'U', c, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace quiltmark::util
