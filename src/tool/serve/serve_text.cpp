#include "tool/serve/serve_text.hpp"

#include <algorithm>

#include "base/hex_digits.hpp"

namespace quiltmark::cli {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A character of a token, as field values spell names.
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Whether `text` begins with `lower`, lower-case ASCII, but for the case of its letters.
bool startsWithLetters(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && SameLetters(text.substr(0, lower.size()), lower);
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to the first `separator` outside a quoted string, taken off the front of `rest`
// with the separator.
std::string_view takeUntil(std::string_view& rest, char separator) {
  bool quoted = false;
  std::size_t i = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == separator) {
      break;
    }
  }
  const std::string_view item = rest.substr(0, std::min(i, rest.size()));
  rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
  return item;
}

// A quality value ("0", "0.5", "1.000") in thousandths, or -1 when it is malformed.
int qualityOf(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int value = (text[0] - '0') * 1000;
  if (text.size() == 1) return value;
  if (text[1] != '.' || text.size() > 5) return -1;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9') return -1;
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value <= 1000 ? value : -1;
}

// The quality of one element of a list (a media range, a coding) after its name has been
// taken off: its q parameter, or 1000 without one.
int qualityParam(std::string_view range) {
  int quality = 1000;
  while (!range.empty()) {
    const std::string_view param = takeUntil(range, ';');
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !SameLetters(trimBlanks(param.substr(0, eq)), "q")) {
      continue;
    }
    quality = qualityOf(trimBlanks(param.substr(eq + 1)));
  }
  return quality;
}

// The quality of one media range of an Accept field if it is image/webp, or -1.
int webpQualityOf(std::string_view range) {
  if (!SameLetters(trimBlanks(takeUntil(range, ';')), "image/webp")) return -1;
  return qualityParam(range);
}

}  // namespace

Result<std::string> PercentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  if (!PercentDecodeTo(text, plusIsBlank, out)) return Fail(Error("invalid percent-encoding"));
  return out;
}

bool PercentDecodeTo(std::string_view text, bool plusIsBlank, std::string& out) {
  out.clear();
  // The runs between escapes are copied whole: a served value, decoded on every request, has
  // few escapes or none.
  for (std::size_t i = 0;;) {
    const std::size_t at = plusIsBlank ? text.find_first_of("%+", i) : text.find('%', i);
    out.append(text.substr(i, at == std::string_view::npos ? at : at - i));
    if (at == std::string_view::npos) return true;
    if (text[at] == '+') {
      out.push_back(' ');
      i = at + 1;
      continue;
    }
    const int hi = at + 2 < text.size() ? util::HexDigitValue(text[at + 1]) : -1;
    const int lo = hi >= 0 ? util::HexDigitValue(text[at + 2]) : -1;
    if (lo < 0) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i = at + 3;
  }
}

std::optional<TargetParts> SplitTarget(std::string_view target) {
  if (target.find('#') != std::string_view::npos) return std::nullopt;
  if (!target.starts_with('/')) {
    // The absolute form, as a proxy may send it: the scheme and the authority go. Anything
    // else, "x?y=z://h/metrics" say, is no path at all rather than one found inside it.
    std::size_t authority = 0;
    for (const std::string_view scheme : {"http://", "https://"}) {
      if (startsWithLetters(target, scheme)) authority = scheme.size();
    }
    if (authority == 0) return std::nullopt;
    const auto end = target.find_first_of("/?", authority);
    if (end == authority || authority == target.size()) return std::nullopt;  // no host
    target = end == std::string_view::npos ? std::string_view() : target.substr(end);
  }
  TargetParts parts;
  const auto q = target.find('?');
  parts.path = target.substr(0, q);
  if (parts.path.empty()) parts.path = "/";
  if (q != std::string_view::npos) parts.query = target.substr(q + 1);
  return parts;
}

Result<std::vector<QueryParam>> ParseQuery(std::string_view query) {
  std::vector<QueryParam> params;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto name = PercentDecode(pair.substr(0, eq), true);
    if (!name) return Fail(name.error());
    auto value = PercentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!value) return Fail(value.error());
    params.push_back({std::move(*name), std::move(*value)});
  }
  return params;
}

std::string EscapeMarkup(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 16);
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TransferCodings ReadTransferCodings(std::span<const std::string_view> fields) {
  using Verdict = TransferCodings::Verdict;
  const TransferCodings malformed;
  TransferCodings read;
  int chunked = 0;
  bool any = false;
  for (const std::string_view v : fields) {
    std::size_t i = 0;
    const auto blanks = [&] {
      while (i < v.size() && isBlank(v[i])) ++i;
    };
    const auto token = [&] {
      const std::size_t from = i;
      while (i < v.size() && isTokenChar(v[i])) ++i;
      return v.substr(from, i - from);
    };
    // coding *( OWS ";" OWS name OWS "=" OWS ( token / quoted-string ) ), separated by commas;
    // a list may hold empty elements.
    for (;;) {
      blanks();
      if (i == v.size()) break;
      if (v[i] == ',') {
        ++i;
        continue;
      }
      const std::string_view coding = token();
      if (coding.empty()) return malformed;
      bool parameters = false;
      for (blanks(); i < v.size() && v[i] == ';'; blanks()) {
        ++i;
        blanks();
        if (token().empty()) return malformed;
        blanks();
        if (i == v.size() || v[i] != '=') return malformed;
        ++i;
        blanks();
        if (i < v.size() && v[i] == '"') {
          for (++i; i < v.size() && v[i] != '"'; ++i) {
            if (v[i] == '\\') ++i;
          }
          if (i >= v.size()) return malformed;
          ++i;
        } else if (token().empty()) {
          return malformed;
        }
        parameters = true;
      }
      if (i < v.size() && v[i] != ',') return malformed;
      any = true;
      if (SameLetters(coding, "chunked")) {
        if (parameters || ++chunked > 1) return malformed;
      } else if (read.unknown.empty()) {
        read.unknown = coding;
      }
    }
  }
  if (!any) return malformed;
  read.verdict = read.unknown.empty() ? Verdict::Chunked : Verdict::NotImplemented;
  return read;
}

bool SameLetters(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

bool AcceptsWebP(std::string_view field) {
  int best = -1;
  while (!field.empty()) best = std::max(best, webpQualityOf(takeUntil(field, ',')));
  return best > 0;
}

namespace {

// The qualities an Accept-Encoding field gives, in thousandths; -1 for a coding it does not name.
struct CodingQualities {
  int brotli = -1, gzip = -1, identity = -1, any = -1;
};

CodingQualities codingQualities(std::string_view field) {
  CodingQualities q;
  while (!field.empty()) {
    std::string_view element = takeUntil(field, ',');
    const std::string_view name = trimBlanks(takeUntil(element, ';'));
    if (name.empty()) continue;
    // A malformed quality counts as a refusal.
    const int quality = std::max(qualityParam(element), 0);
    int* slot = SameLetters(name, "br")                                    ? &q.brotli
                : SameLetters(name, "gzip") || SameLetters(name, "x-gzip") ? &q.gzip
                : SameLetters(name, "identity")                            ? &q.identity
                : name == "*"                                              ? &q.any
                                                                           : nullptr;
    if (slot != nullptr) *slot = std::max(*slot, quality);
  }
  return q;
}

}  // namespace

ContentCoding PreferredCoding(std::string_view field) {
  const CodingQualities q = codingQualities(field);
  const int br = q.brotli >= 0 ? q.brotli : q.any;
  const int gz = q.gzip >= 0 ? q.gzip : q.any;
  const int id = q.identity >= 0 ? q.identity : 0;  // identity is what is left either way
  if (br > 0 && br >= gz && br >= id) return ContentCoding::Brotli;
  if (gz > 0 && gz >= id) return ContentCoding::Gzip;
  return ContentCoding::Identity;
}

bool IdentityRefused(std::string_view field) {
  const CodingQualities q = codingQualities(field);
  return q.identity == 0 || (q.identity < 0 && q.any == 0);
}

bool IfNoneMatchMatches(std::string_view field, std::string_view etag) {
  std::size_t i = 0;
  while (i < field.size()) {
    while (i < field.size() && (isBlank(field[i]) || field[i] == ',')) ++i;
    if (i >= field.size()) break;
    if (field[i] == '*') return true;
    if (field.substr(i).starts_with("W/")) i += 2;
    if (i >= field.size() || field[i] != '"') {
      // Not an entity tag: skip to the next list element.
      while (i < field.size() && field[i] != ',') ++i;
      continue;
    }
    const auto close = field.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    if (field.substr(i, close - i + 1) == etag) return true;
    i = close + 1;
  }
  return false;
}

}  // namespace quiltmark::cli
