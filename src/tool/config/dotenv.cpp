// A small reader of dotenv files: KEY=VALUE lines, "#" comments, an optional "export ",
// single-quoted values taken literally and double-quoted values with backslash escapes.
#include <string>

#include "base/text.hpp"
#include "tool/config/config_formats.hpp"

namespace quiltmark::cli {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Blanks and carriage returns around a line or a value.
std::string_view trim(std::string_view s) {
  return util::TrimChars(s, " \t\r");
}

// Line numbers count from 1 and include blank and comment lines, because the caller increments
// before it skips anything.
Error lineError(std::size_t lineNo, std::string_view what) {
  return Error("dotenv: line " + std::to_string(lineNo) + ": " + std::string(what));
}

// The value after "=": quoted forms end at their closing quote; an unquoted value ends
// before a " #" comment.
Result<std::string> parseValue(std::string_view raw, std::size_t lineNo) {
  // Trimming first lets the first character decide the form, so in KEY= "a" the blank before the
  // quote does not make the value an unquoted one.
  raw = trim(raw);
  if (raw.empty()) return std::string();
  const char quote = raw.front();
  if (quote == '\'' || quote == '"') {
    std::string out;
    std::size_t i = 1;
    for (; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == quote) break;
      // Taking the escaped character here keeps an escaped quote from ending the value: "a\"b"
      // gives a"b. A backslash with nothing after it is copied as it is, and the value then fails
      // as unterminated.
      if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
        char e = raw[++i];
        switch (e) {
          case 'n':
            out.push_back('\n');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'r':
            out.push_back('\r');
            break;
          default:
            out.push_back(e);
            break;  // \" \\ and anything else: the character itself
        }
        continue;
      }
      out.push_back(c);
    }
    // The index reaches the end only when no closing quote was met. The caller has already split
    // at newlines, so a quoted value cannot span lines.
    if (i >= raw.size()) return Fail(lineError(lineNo, "unterminated quoted value"));
    std::string_view rest = trim(raw.substr(i + 1));
    if (!rest.empty() && rest.front() != '#') {
      return Fail(lineError(lineNo, "unexpected text after quoted value"));
    }
    return out;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A "#" starts a comment only after a blank: a#b stays whole, while "a #b" is cut to "a " and
    // the last trim drops the blank.
    if (raw[i] == '#' && i > 0 && isBlank(raw[i - 1])) {
      raw = raw.substr(0, i);
      break;
    }
  }
  return std::string(trim(raw));
}

}  // namespace

// Each value becomes a string, so PORT=80 gives the text "80". The first bad line fails the whole
// text; empty text gives a map with no entries. Repeated keys are not looked for here and reach
// Value::Map in file order.
Result<Value> ParseDotenvConfig(std::string_view text) {
  std::vector<std::pair<std::string, Value>> entries;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // The blank after the word is required, so "exported=1" and "export=1" remain ordinary keys.
    // The size test guards the read of line[6].
    if (line.starts_with("export") && line.size() > 6 && isBlank(line[6])) {
      line = trim(line.substr(7));
    }
    // Only the first "=" splits the line, so A=b=c gives the value b=c.
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return Fail(lineError(lineNo, "expected KEY=VALUE"));
    std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) return Fail(lineError(lineNo, "missing key before \"=\""));
    auto value = parseValue(line.substr(eq + 1), lineNo);
    if (!value) return Fail(value.error());
    // Tested before the entry is added, so exactly kMaxConfigValues entries are accepted; a
    // repeated key counts each time.
    if (entries.size() + 1 > kMaxConfigValues) {
      return Fail(Error("dotenv: more than " + std::to_string(kMaxConfigValues) + " values"));
    }
    entries.emplace_back(std::string(key), Value::String(std::move(*value)));
  }
  return Value::Map(std::move(entries));
}

}  // namespace quiltmark::cli
