/*
 * Turns errno values into error texts that read on after a "what: " prefix.
 */
#include "tool/files/syserr.hpp"

#include <cctype>
#include <cstring>

namespace quiltmark::cli {

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf.
  std::string text = strerror_r(errnum, buf, sizeof buf);
  // Only a lone leading capital is lowered: "Permission denied" becomes "permission denied", while
  // a text opening with two capitals, as an acronym does, stays unchanged.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error SystemError(std::string_view what, int errnum) {
  if (what.empty()) return Error(ErrnoText(errnum));
  std::string message(what);
  message.append(": ").append(ErrnoText(errnum));
  return Error(std::move(message));
}

}  // namespace quiltmark::cli
