/*
 * Walks the text from front to back with one offset that the steps share and move forward. A
 * short-lived checker reads an optional XML declaration, then element takes the text up to the end
 * of the root, and document accepts only space and comments after that. The first broken rule ends
 * the walk. Steps that return an optional hand back a message, no value meaning success, while
 * name and reference return a bool that their callers turn into a message.
 */
#pragma once
// A small check that a text is a well-formed XML document: one root element, tags that
// nest and close, quoted attributes given once each, and "<" and "&" only where they may
// stand. Enough to hold a generated SVG to XML's rules; no DTD, no namespaces' meaning.
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quiltmark::fuzz {

class XmlCheck {
 public:
  // Why the text is not well-formed, or nothing; `root` is the root element's name.
  static std::optional<std::string> Problem(std::string_view text, std::string& root) {
    // `root` must come in empty: element takes a non-empty name as a root already seen, so a
    // reused string makes "<svg/>" fail as a second root element.
    XmlCheck c(text);
    return c.document(root);
  }

 private:
  explicit XmlCheck(std::string_view text) : s_(text) {}

  static bool nameStart(char c) {
    // Bytes from 0x80 up count as name characters, so UTF-8 names pass without being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // i_ may equal the text's size, where substr gives an empty view and nothing matches, but must
  // not pass it, since substr would then throw.
  bool at(std::string_view lit) const { return s_.substr(i_).starts_with(lit); }
  void skipSpace() {
    while (i_ < s_.size() && space(s_[i_])) ++i_;
  }
  std::optional<std::string> fail(std::string what) const {
    return what + " at offset " + std::to_string(i_);
  }

  bool name(std::string& out) {
    if (i_ >= s_.size() || !nameStart(s_[i_])) return false;
    const size_t start = i_;
    while (i_ < s_.size() && nameChar(s_[i_])) ++i_;
    out = std::string(s_.substr(start, i_ - start));
    return true;
  }

  // An entity or character reference after "&".
  bool reference() {
    // The ';' belongs to each literal, so "&ampx" does not pass as "&amp;".
    static const char* const kNamed[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (const char* n : kNamed) {
      if (at(n)) {
        i_ += std::string_view(n).size();
        return true;
      }
    }
    if (!at("#")) return false;
    ++i_;
    const bool hex = at("x");
    if (hex) ++i_;
    const size_t start = i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                              (hex && std::isxdigit(static_cast<unsigned char>(s_[i_]))))) {
      ++i_;
    }
    // At least one digit is needed: "&#x41;" passes with start at the '4', "&#x;" fails.
    if (i_ == start || !at(";")) return false;
    ++i_;
    return true;
  }

  // Character data up to the next "<" or, in an attribute, the closing quote.
  std::optional<std::string> chars(char quote) {
    // For element content the caller passes '<' as the quote, so quotation marks are then plain
    // text.
    while (i_ < s_.size() && s_[i_] != '<' && s_[i_] != quote) {
      if (s_[i_] == '&') {
        ++i_;
        if (!reference()) return fail("a bare '&'");
        continue;
      }
      if (s_[i_] == ']' && at("]]>")) return fail("']]>' in character data");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20 && !space(s_[i_])) return fail("a control character");
      ++i_;
    }
    return std::nullopt;
  }

  std::optional<std::string> skipPast(std::string_view end, const char* what) {
    const size_t found = s_.find(end, i_);
    // i_ has not moved yet, so the offset reported is where the unterminated construct opens.
    if (found == std::string_view::npos) return fail(std::string("unterminated ") + what);
    i_ = found + end.size();
    return std::nullopt;
  }

  // "<" name attributes ("/>" | ">" content "</" name ">"), iteratively.
  std::optional<std::string> element(std::string& rootName) {
    // Open elements sit on this heap-held stack, so deep nesting does not use up the call stack.
    std::vector<std::string> open;
    do {
      if (open.empty()) {
        skipSpace();
      } else if (auto p = chars('<')) {
        return p;
      }
      if (i_ >= s_.size()) {
        return fail(open.empty() ? "no root element" : "unclosed element <" + open.back() + ">");
      }
      if (at("<!--")) {
        if (auto p = skipPast("-->", "comment")) return p;
        // In a do-while, continue goes to the condition below, which holds here until a root has
        // been named and closed.
        continue;
      }
      if (at("<?")) {
        if (auto p = skipPast("?>", "processing instruction")) return p;
        continue;
      }
      if (at("</")) {
        i_ += 2;
        std::string n;
        if (!name(n)) return fail("a bad end-tag name");
        skipSpace();
        if (!at(">")) return fail("an unclosed end tag");
        ++i_;
        if (open.empty() || open.back() != n) return fail("</" + n + "> closes nothing open");
        open.pop_back();
        continue;
      }
      if (!at("<")) return fail("text outside the root element");
      ++i_;
      std::string n;
      // "<!DOCTYPE" also ends up here, because '!' cannot start a name.
      if (!name(n)) return fail("a bad element name");
      if (open.empty()) {
        if (!rootName.empty()) return fail("a second root element");
        rootName = n;
      }
      std::set<std::string> attrs;
      for (;;) {
        const size_t before = i_;
        skipSpace();
        // Tested before the space rule, so "<a/>" needs no space while a="1"b="2" is refused.
        if (at("/>") || at(">")) break;
        if (i_ == before) return fail("no space before an attribute");
        std::string a;
        if (!name(a)) return fail("a bad attribute name");
        if (!attrs.insert(a).second) return fail("attribute " + a + " given twice");
        skipSpace();
        if (!at("=")) return fail("an attribute without a value");
        ++i_;
        skipSpace();
        if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) {
          return fail("an unquoted attribute value");
        }
        const char q = s_[i_++];
        if (auto p = chars(q)) return p;
        if (i_ >= s_.size() || s_[i_] != q) return fail("'<' in an attribute value");
        ++i_;
      }
      if (at("/>")) {
        i_ += 2;
      } else {
        ++i_;
        // Only a tag left open is pushed: in "<svg><g/></svg>" g never enters the stack, and
        // "</svg>" empties it and ends the loop.
        open.push_back(n);
      }
    } while (!open.empty() || rootName.empty());
    return std::nullopt;
  }

  std::optional<std::string> document(std::string& root) {
    if (at("<?xml")) {
      if (auto p = skipPast("?>", "XML declaration")) return p;
    }
    skipSpace();
    if (!at("<")) return fail("no root element");
    if (auto p = element(root)) return p;
    for (;;) {
      skipSpace();
      if (i_ >= s_.size()) return std::nullopt;
      if (!at("<!--")) return fail("content after the root element");
      if (auto p = skipPast("-->", "comment")) return p;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace quiltmark::fuzz
