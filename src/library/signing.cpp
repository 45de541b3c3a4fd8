/*
 * Signs URLs with HMAC-SHA256 and checks such signatures. Signer and checker both reduce path and
 * query to one canonical text with messageOf and both compute its digest with digestText, so
 * changing either one invalidates the URLs signed before. ParseSigningKeys supplies the keys,
 * SignURL appends the expiry and the signature, and CheckSignature takes them apart again and
 * compares. The expiry is part of the signed text; the signature itself is left out of it. Keyed
 * OpenSSL contexts are kept per thread, so digests need no lock.
 */
#include "quiltmark/signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "base/hex_digits.hpp"

namespace quiltmark {
namespace {

constexpr std::string_view kSigParam = "sig";
constexpr std::string_view kExpParam = "exp";
// An HMAC-SHA256 digest (32 bytes) in base64url without padding.
constexpr std::size_t kDigestTextLength = 43;
constexpr std::size_t kMaxKeyIdLength = 64;

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// No '.' here, unlike isUnreserved: the dot separates the key id from the digest in the sig value,
// and an id containing one could not be told apart from it.
bool isKeyIdChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isBase64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool validKeyId(std::string_view id) {
  return !id.empty() && id.size() <= kMaxKeyIdLength &&
         std::all_of(id.begin(), id.end(), isKeyIdChar);
}

// Decodes a query component as the server reads it: escapes, and '+' as a blank.
bool decodeComponent(std::string_view text, std::string& out) {
  // Emptied first, so a caller can reuse one string for many components. After a false return it
  // holds the part decoded so far.
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // Both digits must lie inside the text: "%4" has size 2, so i + 2 is out of range and the
      // component is refused. For "%2F" the digits are 2 and 15, giving 2 * 16 + 15 = 47, a '/'.
      const int hi = i + 2 < text.size() ? util::HexDigitValue(text[i + 1]) : -1;
      const int lo = hi >= 0 ? util::HexDigitValue(text[i + 2]) : -1;
      if (lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return true;
}

// Appends to out without clearing it, so messageOf can build its text in place. Whatever spelling
// the query used, a value leaves here in one form: '+' and "%20" both decode to a blank, which is
// written as "%20".
void encodeComponent(std::string_view text, std::string& out) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  for (const char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      // The byte has to be unsigned before the shift: a negative char would give a negative index
      // into kUpper. The byte 0xC3 is written as "%C3".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kUpper[b >> 4];
      out += kUpper[b & 0x0f];
    }
  }
}

struct Pair {
  std::string name;
  std::string value;
};

// The decoded pairs of a query, empty pairs skipped, a pair without '=' read as an empty value.
bool decodePairs(std::string_view query, std::vector<Pair>& pairs) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The npos case needs its own branch, because npos + 1 wraps to 0 and the loop would read the
    // same query again without end.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    Pair p;
    // Names are split off before decoding, so an escaped "%3D" or "%26" stays part of its name or
    // value and does not act as a separator.
    if (!decodeComponent(pair.substr(0, eq), p.name)) return false;
    if (!decodeComponent(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                         p.value)) {
      return false;
    }
    pairs.push_back(std::move(p));
  }
  return true;
}

// Builds the canonical text: the path, a '?' even when no pairs follow, then the pairs except sig,
// sorted by name and encoded anew. For "/a" with "b=2&a=1&b=1" it is "/a?a=1&b=2&b=1". Returns
// nullopt when the path has a broken escape; the pairs are already decoded.
std::optional<std::string> messageOf(std::string_view path, const std::vector<Pair>& pairs) {
  std::string message;
  message.reserve(path.size() + 64);
  // The path is kept as sent: decoding it would make "a%2Esvg" (the value "a.svg") and "a.svg"
  // (the value "a" as SVG) one text.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      message += path[i];
      continue;
    }
    if (i + 2 >= path.size() || !util::IsHexDigit(path[i + 1]) || !util::IsHexDigit(path[i + 2])) {
      return std::nullopt;
    }
    message += '%';
    // Only the case of the digits is unified, so "%2e" and "%2E" sign alike. The cast to unsigned
    // char is what toupper requires of its argument.
    message += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i + 1])));
    message += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i + 2])));
    i += 2;
  }
  message += '?';
  // Pointers into pairs are sorted instead of the strings themselves; they hold because pairs is
  // not changed here.
  std::vector<const Pair*> ordered;
  ordered.reserve(pairs.size());
  for (const Pair& p : pairs) {
    if (p.name != kSigParam) ordered.push_back(&p);
  }
  // Stable: of repeated names the last counts, or each adds to a list, so their order stays.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Pair* a, const Pair* b) { return a->name < b->name; });
  bool first = true;
  for (const Pair* p : ordered) {
    if (!first) message += '&';
    first = false;
    encodeComponent(p->name, message);
    message += '=';
    encodeComponent(p->value, message);
  }
  return message;
}

// HMAC() fetches the algorithm and sets the key up on every call (about 1.2 us on a 2.6 GHz
// core); each thread keeps a context per key instead, which takes the key again for a few
// hundred nanoseconds (bench_serve's BM_Handler_HotIcon_Signed shows the whole check).
class MacContexts {
 public:
  MacContexts() = default;
  MacContexts(const MacContexts&) = delete;
  MacContexts& operator=(const MacContexts&) = delete;
  ~MacContexts() {
    // The contexts go before the algorithm they were made from.
    clear();
    EVP_MAC_free(mac_);
  }

  // A context ready for a message under the secret, or nullptr when OpenSSL cannot make one.
  EVP_MAC_CTX* For(const std::string& secret) {
    for (const Entry& e : entries_) {
      // Entries are found by the secret, not the key id, so a new secret under an old id gets its
      // own context. Passing no key makes EVP_MAC_init start a new message with the key and digest
      // set earlier. The context stays owned by this object; the caller must not free it.
      if (e.secret == secret)
        return EVP_MAC_init(e.ctx, nullptr, 0, nullptr) == 1 ? e.ctx : nullptr;
    }
    if (mac_ == nullptr) mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac_ == nullptr) return nullptr;
    // A key file holds a handful of keys; a thread that has seen more starts again.
    if (entries_.size() >= kMaxKeys) clear();
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac_);
    // A writable array, because the OpenSSL parameter function takes a non-const char pointer. The
    // length 0 passed below makes it measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (ctx == nullptr || EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(secret.data()),
                                       secret.size(), params) != 1) {
      // Also reached with a null ctx, which EVP_MAC_CTX_free accepts. Nothing is stored on
      // failure, so the next call for this secret tries again.
      EVP_MAC_CTX_free(ctx);
      return nullptr;
    }
    entries_.push_back({secret, ctx});
    return ctx;
  }

 private:
  static constexpr std::size_t kMaxKeys = 16;
  struct Entry {
    std::string secret;
    EVP_MAC_CTX* ctx;
  };
  void clear() {
    for (Entry& e : entries_) {
      EVP_MAC_CTX_free(e.ctx);
      // OPENSSL_cleanse and not a plain fill, which a compiler may drop when the memory is about
      // to be released.
      OPENSSL_cleanse(e.secret.data(), e.secret.size());
    }
    entries_.clear();
  }

  EVP_MAC* mac_ = nullptr;
  std::vector<Entry> entries_;
};

// The base64url text (no padding) of the key's digest of the message.
std::string digestText(const SigningKey& key, std::string_view message) {
  thread_local MacContexts contexts;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  EVP_MAC_CTX* ctx = contexts.For(key.Secret);
  if (ctx == nullptr || EVP_MAC_update(ctx, bytes, message.size()) != 1 ||
      EVP_MAC_final(ctx, digest.data(), &length, digest.size()) != 1) {
    // The one-shot HMAC starts over with the whole message, so it makes no difference whether the
    // context was missing or failed halfway; the digest buffer is overwritten.
    unsigned int written = 0;
    HMAC(EVP_sha256(), key.Secret.data(), static_cast<int>(key.Secret.size()), bytes,
         message.size(), digest.data(), &written);
    length = written;
  }
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  // Standard base64 first, then the URL alphabet. The 32 bytes of a digest become 44 characters
  // ending in one '='; without it 43 remain, the kDigestTextLength that CheckSignature expects.
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  std::string out(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<int64_t> readExpiry(std::string_view text) {
  // At most 18 digits keeps the value below 2^63, so from_chars cannot overflow and its result
  // needs no check. A sign, a blank or an empty text is refused.
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

SignatureCheck refused(SignatureStatus status, std::string_view reason) {
  return SignatureCheck{.Status = status, .Expires = std::nullopt, .Reason = reason};
}

}  // namespace

// Reads one id:secret a line and stops at the first bad line, returning its error and no keys.
// Blank lines and lines starting with '#' are skipped but still counted, so the number in an error
// matches the line in the text. Blanks are not trimmed: in an id they are an error, in a secret
// they belong to it.
Result<std::vector<SigningKey>> ParseSigningKeys(std::string_view text) {
  std::vector<SigningKey> keys;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // The first colon splits the line; since an id cannot contain one, later colons are part of
    // the secret.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(Error(where + "expected id:secret"));
    const std::string_view id = line.substr(0, colon);
    const std::string_view secret = line.substr(colon + 1);
    if (!validKeyId(id)) {
      return Fail(Error(where + "a key id is 1 to 64 letters, digits, '-' or '_'"));
    }
    if (secret.size() < kMinSigningSecretLength) {
      return Fail(Error(where + "the secret of key \"" + std::string(id) + "\" is " +
                        std::to_string(secret.size()) + " bytes; it must be at least " +
                        std::to_string(kMinSigningSecretLength)));
    }
    // Ids must be unique because CheckSignature takes the first key with a matching id, and a
    // second one would not be reached.
    if (std::any_of(keys.begin(), keys.end(), [id](const SigningKey& k) { return k.Id == id; })) {
      return Fail(Error(where + "key id \"" + std::string(id) + "\" is given twice"));
    }
    keys.push_back({std::string(id), std::string(secret)});
  }
  if (keys.empty()) return Fail(Error("no keys (one id:secret a line)"));
  return keys;
}

// Gives the text that a signature covers. Path and query are passed as sent, still
// percent-encoded; a broken escape in either gives the same error.
Result<std::string> SigningMessage(std::string_view path, std::string_view query) {
  std::vector<Pair> pairs;
  std::optional<std::string> message;
  if (decodePairs(query, pairs)) message = messageOf(path, pairs);
  if (!message) return Fail(Error("invalid percent-encoding"));
  return std::move(*message);
}

// Returns the URL with any earlier sig and exp replaced by new ones, so signing a signed URL again
// does not pile them up. Without expires the old exp is dropped too, and the new signature has no
// end. The remaining pairs keep their order and spelling; only empty pairs disappear.
Result<std::string> SignURL(std::string_view url, const SigningKey& key,
                            std::optional<int64_t> expires) {
  if (!validKeyId(key.Id)) {
    return Fail(
        NewErrInvalidInput("key", key.Id, "a key id is 1 to 64 letters, digits, '-' or '_'"));
  }
  if (key.Secret.size() < kMinSigningSecretLength) {
    return Fail(NewErrInvalidInput("key", key.Id, "the secret is shorter than 32 bytes"));
  }
  if (expires && *expires < 0) {
    return Fail(NewErrInvalidInput("exp", std::to_string(*expires), "must not be negative"));
  }
  // A fragment is not sent to the server, and a signature appended after it would be lost with it.
  if (url.find('#') != std::string_view::npos) {
    return Fail(NewErrInvalidInput("url", std::string(url), "a signed URL has no fragment"));
  }
  // Scheme and host, kept as they are; the server signs what follows.
  std::size_t pathStart = 0;
  if (!url.starts_with('/')) {
    const auto scheme = url.find("://");
    const auto slash = scheme == std::string_view::npos ? scheme : url.find('/', scheme + 3);
    if (slash == std::string_view::npos || url.find('?') < slash) {
      return Fail(
          NewErrInvalidInput("url", std::string(url), "expected a path or an absolute URL"));
    }
    pathStart = slash;
  }
  const std::string_view origin = url.substr(0, pathStart);
  const std::string_view target = url.substr(pathStart);
  const auto mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

  // The query as sent, less any earlier signature, with the expiry after it.
  std::string kept;
  std::string name;
  for (std::string_view rest = query; !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    // The name is decoded before the comparison, so an escaped spelling such as "%73ig" is
    // recognised as sig and removed. Values are not decoded here; a broken escape in one is caught
    // by SigningMessage below.
    if (!decodeComponent(pair.substr(0, pair.find('=')), name)) {
      return Fail(NewErrInvalidInput("url", std::string(url), "invalid percent-encoding"));
    }
    if (name == kSigParam || name == kExpParam) continue;
    if (!kept.empty()) kept += '&';
    kept += pair;
  }
  if (expires) {
    if (!kept.empty()) kept += '&';
    kept.append(kExpParam).append("=").append(std::to_string(*expires));
  }
  // Built from the very path and query that are written out below, with the expiry already in
  // place, so the digest covers exp.
  auto message = SigningMessage(path, kept);
  if (!message)
    return Fail(NewErrInvalidInput("url", std::string(url), "invalid percent-encoding"));

  std::string out(origin);
  out += path;
  out += '?';
  out += kept;
  if (!kept.empty()) out += '&';
  out.append(kSigParam).append("=").append(key.Id).append(".");
  out += digestText(key, *message);
  return out;
}

// Expects path and query as received, not decoded. The steps run from form to content: the query,
// the shape of exp and sig, the key, the digest, and last the time.
SignatureCheck CheckSignature(std::string_view path, std::string_view query,
                              std::span<const SigningKey> keys, int64_t now) {
  std::vector<Pair> pairs;
  if (!decodePairs(query, pairs)) return refused(SignatureStatus::Malformed, "malformed query");
  const Pair* sig = nullptr;
  const Pair* exp = nullptr;
  for (const Pair& p : pairs) {
    // Picks the variable that this pair fills, so that one test covers a repeated sig and a
    // repeated exp. Repeats are refused because it would be unclear which of the two counts.
    const Pair** slot = p.name == kSigParam ? &sig : p.name == kExpParam ? &exp : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) {
      return refused(SignatureStatus::Malformed,
                     p.name == kSigParam ? "sig given more than once" : "exp given more than once");
    }
    *slot = &p;
  }
  // With neither parameter the URL makes no claim to be signed; the caller gets SignatureCheck's
  // default value and the keys are not looked at.
  if (sig == nullptr && exp == nullptr) return {};
  if (sig == nullptr) return refused(SignatureStatus::Malformed, "exp without sig");
  std::optional<int64_t> expires;
  if (exp != nullptr) {
    expires = readExpiry(exp->value);
    if (!expires)
      return refused(SignatureStatus::Malformed, "malformed exp: expected Unix seconds");
  }
  const std::string_view text = sig->value;
  // Neither part may contain a dot, so exactly one can pass: "a.b.<digest>" leaves the id "a.b",
  // which validKeyId refuses. Without a dot the id is empty and is refused as well.
  const auto dot = text.rfind('.');
  const std::string_view id =
      dot == std::string_view::npos ? std::string_view() : text.substr(0, dot);
  const std::string_view given = dot == std::string_view::npos ? text : text.substr(dot + 1);
  if (!validKeyId(id) || given.size() != kDigestTextLength ||
      !std::all_of(given.begin(), given.end(), isBase64UrlChar)) {
    return refused(SignatureStatus::Malformed,
                   "malformed sig: expected <key id>.<base64url digest>");
  }
  const auto key =
      std::find_if(keys.begin(), keys.end(), [id](const SigningKey& k) { return k.Id == id; });
  if (key == keys.end()) return refused(SignatureStatus::UnknownKey, "unknown signing key");
  const std::optional<std::string> message = messageOf(path, pairs);
  if (!message) return refused(SignatureStatus::Malformed, "malformed path");
  const std::string expected = digestText(*key, *message);
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
  // tell how much of a guessed digest was right. It reads given.size() bytes from both texts,
  // hence the size test before it.
  if (expected.size() != given.size() ||
      CRYPTO_memcmp(expected.data(), given.data(), given.size()) != 0) {
    return refused(SignatureStatus::Mismatch, "signature does not match");
  }
  // Tested after the digest, so Expired is reported only for a URL whose signature matches. The
  // expiry second itself no longer counts: exp=100 is valid at 99 and expired at 100.
  if (expires && *expires <= now) return refused(SignatureStatus::Expired, "signature expired");
  return SignatureCheck{.Status = SignatureStatus::Valid, .Expires = expires, .Reason = {}};
}

}  // namespace quiltmark
