#pragma once
// The pieces of a request target and of the If-None-Match and Accept fields that the server
// reads itself: percent-decoding, the name=value pairs of a query, entity-tag matching and
// the media ranges a client accepts. The request itself is parsed by Boost.Beast.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

// The bytes that `text` spells with %XX escapes; in a query, '+' also stands for a blank.
// Fails on a '%' that is not followed by two hexadecimal digits.
Result<std::string> PercentDecode(std::string_view text, bool plusIsBlank);
// The same written over `out`, whose room a caller may keep from one request to the next;
// false (and `out` empty) for a broken escape. No error is made: a value is decoded on every
// request.
bool PercentDecodeTo(std::string_view text, bool plusIsBlank, std::string& out);

// A request target split at its first '?'. Two forms are read: the origin form ("/path?query")
// and the absolute form ("http://host/path?query" or https, the scheme in any case), which is
// reduced to its path ("/" when empty) and query. Any other target is none (nullopt): the
// asterisk form, a word, another scheme, an absolute form without a host, and any target with a
// '#', since a fragment is never sent and a proxy would read the path before it.
struct TargetParts {
  std::string_view path;
  std::string_view query;  // without the '?'
};
std::optional<TargetParts> SplitTarget(std::string_view target);

struct QueryParam {
  std::string name;
  std::string value;
};
// The decoded pairs of a query in order; "a&&b" has two, a pair without '=' has an empty value.
Result<std::vector<QueryParam>> ParseQuery(std::string_view query);

// JSON text with '<', '>' and '&' written as \u escapes, so that no byte of it reads as
// markup wherever it lands (an HTML script element, a client that sniffs).
std::string EscapeMarkup(std::string_view json);

// What a request's Transfer-Encoding fields (their values in order, read as one list) say of
// its framing. The server knows one coding, chunked, given once and last; a list of codings
// that names any other is NotImplemented, and one that is no list of codings (none at all, a
// character no coding has, a broken parameter, chunked twice or with a parameter) is Malformed.
struct TransferCodings {
  enum class Verdict { Chunked, NotImplemented, Malformed };
  Verdict verdict = Verdict::Malformed;
  std::string_view unknown;  // for NotImplemented: the first coding that is not chunked
};
TransferCodings ReadTransferCodings(std::span<const std::string_view> fields);

// Whether an If-None-Match field value ("*", or entity tags separated by commas) names `etag`
// (a quoted tag): the weak comparison, under which W/"x" and "x" match.
bool IfNoneMatchMatches(std::string_view field, std::string_view etag);

// Whether `text` is `lower`, a word in lower-case ASCII, but for the case of its letters.
bool SameLetters(std::string_view text, std::string_view lower);

// Whether an Accept field value (media ranges separated by commas, each with parameters after
// ';') lists image/webp, in any case, with a quality above 0; a range without "q" has 1. Only
// that range counts: image/* and */* say nothing of WebP, which a client that only says those
// may not decode. Listed more than once, its highest quality counts; a malformed quality
// counts as none.
bool AcceptsWebP(std::string_view field);

// The codings of an answer's body that the server can apply.
enum class ContentCoding { Identity, Gzip, Brotli };

// The coding an Accept-Encoding field value prefers among ours: the one of highest quality
// above 0, Brotli before gzip before identity where qualities tie. A coding is listed by name
// ("x-gzip" is gzip), in any case, or through "*", which stands for every coding not named;
// q=0 refuses it. Identity when the field lists none of ours, is empty, or refuses them all:
// an answer is always possible.
ContentCoding PreferredCoding(std::string_view field);

// Whether the field refuses unencoded bodies: `identity;q=0`, or `*;q=0` without naming
// identity.
bool IdentityRefused(std::string_view field);

}  // namespace quiltmark::cli
