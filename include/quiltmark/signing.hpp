#pragma once
// Signed URLs: an application server that puts icon URLs on its pages signs them with a key it
// shares with the icon server, which then answers only what was signed. A signature is the
// HMAC-SHA256 of the URL's path and query in one canonical form, carried in the query as
// `sig=<key id>.<base64url digest>`, with an optional `exp` (Unix time) that it covers too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"

namespace quiltmark {

// The shortest secret a key may have, in bytes.
inline constexpr std::size_t kMinSigningSecretLength = 32;

// A key that signs: its id (letters, digits, '-' and '_'), named in every signature it makes,
// and its secret.
struct SigningKey {
  std::string Id;
  std::string Secret;
};

// The keys of a key file's text: one `id:secret` a line, the secret being the rest of the line
// (a trailing carriage return left out). Blank lines and lines that begin with '#' are skipped.
// The first key is the one that signs; every key is accepted. An error names the line: no ':',
// a bad or repeated id, a secret shorter than kMinSigningSecretLength; a text without any key
// is an error too.
QUILTMARK_API Result<std::vector<SigningKey>> ParseSigningKeys(std::string_view text);

// The text a signature covers, for a request target's path and query (without the '?'): the
// path as sent (escapes in upper case), then '?', then the query's pairs decoded ('+' as a
// blank), `sig` left out, ordered by name (pairs of one name in the order sent) and encoded
// again, every byte but letters, digits and "-._~" as %XX. Fails for a broken escape.
QUILTMARK_API Result<std::string> SigningMessage(std::string_view path, std::string_view query);

// The URL with `exp` (when given) and a `sig` by `key` added to its query, any `sig` or `exp`
// it had taken out first. The URL is a path ("/v1/alice.svg?size=64") or an absolute URL
// ("https://host/v1/alice.svg"), whose scheme and host are kept and not signed. A URL with a
// fragment, a broken escape or no path is ErrInvalidInput, as is a key without an id or with
// a short secret, or an `exp` below 0.
QUILTMARK_API Result<std::string> SignURL(std::string_view url, const SigningKey& key,
                                          std::optional<int64_t> expires = std::nullopt);

enum class SignatureStatus {
  Unsigned,    // no `sig` and no `exp`
  Valid,       // signed by one of the keys, and not expired
  Malformed,   // a `sig` or `exp` that cannot be read, repeated, or an `exp` without `sig`
  UnknownKey,  // signed with a key id that is not one of the keys
  Mismatch,    // the digest is not that of the key over this path and query
  Expired,     // a valid signature whose `exp` is not after `now`
};

struct SignatureCheck {
  SignatureStatus Status = SignatureStatus::Unsigned;
  std::optional<int64_t> Expires;  // the `exp` of a valid signature
  // Why a signature is refused, in a few words ("signature expired"); empty otherwise. Never
  // holds anything of the expected digest.
  std::string_view Reason;
};

// Checks the signature of a request target's path and query (without the '?') against the
// keys, at the Unix time `now`. The digests are compared in constant time.
QUILTMARK_API SignatureCheck CheckSignature(std::string_view path, std::string_view query,
                                            std::span<const SigningKey> keys, int64_t now);

}  // namespace quiltmark
