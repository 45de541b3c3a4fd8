#include "tool/serve/serve_signing.hpp"

#include "base/quote.hpp"
#include "tool/config/signing_keys.hpp"
#include "tool/serve/serve_text.hpp"

namespace quiltmark::cli {
namespace {

// Whether a query may hold `sig` or `exp`, by name or behind an escape: most hold neither,
// and cost no more than this look.
bool mayHoldSigning(std::string_view query) {
  return query.find("sig") != std::string_view::npos ||
         query.find("exp") != std::string_view::npos || query.find('%') != std::string_view::npos;
}

SignatureRefusal refusalOf(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::UnknownKey:
      return SignatureRefusal::UnknownKey;
    case SignatureStatus::Mismatch:
      return SignatureRefusal::Mismatch;
    case SignatureStatus::Expired:
      return SignatureRefusal::Expired;
    default:
      return SignatureRefusal::Malformed;
  }
}

}  // namespace

void RequestSigning::Configure(std::string keyFile, std::vector<SigningKey> keys, bool required) {
  keyFile_ = std::move(keyFile);
  required_ = required;
  replaceKeys(std::move(keys));
}

void RequestSigning::replaceKeys(std::vector<SigningKey> keys) {
  auto made = std::make_shared<const std::vector<SigningKey>>(std::move(keys));
  std::lock_guard lock(mu_);
  keys_ = std::move(made);
  generation_.fetch_add(1, std::memory_order_release);
}

std::string RequestSigning::Reload() {
  if (keyFile_.empty()) return "SIGHUP: no signing keys file to read again; ignored";
  auto keys = ReadSigningKeyFile(keyFile_);
  if (!keys) {
    return "SIGHUP: keeping the signing keys in use: " + keys.error().Message();
  }
  const std::size_t count = keys->size();
  const std::string signer = keys->front().Id;
  replaceKeys(std::move(*keys));
  return "SIGHUP: read " + std::to_string(count) + " signing keys from " + util::Quote(keyFile_) +
         "; key " + util::Quote(signer) + " signs";
}

SignatureVerdict RequestSigning::Check(std::string_view path, std::string_view query, int64_t now,
                                       SigningKeyView& view) const {
  SignatureCheck check;
  if (mayHoldSigning(query)) {
    if (view.generation != generation_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mu_);
      view.keys = keys_;
      view.generation = generation_.load(std::memory_order_relaxed);
    }
    check = CheckSignature(path, query, *view.keys, now);
  }
  switch (check.Status) {
    case SignatureStatus::Unsigned:
      if (required_) return {SignatureRefusal::Missing, "signature required", std::nullopt};
      return {};
    case SignatureStatus::Valid:
      return {std::nullopt, {}, check.Expires};
    default:
      // A query that cannot be decoded is refused by the settings (400) when a signature is not
      // required, as it always was; nothing of it is answered either way.
      if (check.Status == SignatureStatus::Malformed && !required_ && !ParseQuery(query)) return {};
      return {refusalOf(check.Status), check.Reason, std::nullopt};
  }
}

std::string_view WithoutSigningParams(std::string_view query, std::string& out) {
  if (!mayHoldSigning(query)) return query;
  out.clear();
  std::string name, value;
  bool dropped = false;
  for (std::string_view rest = query; !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // A pair with a broken escape is kept, for the settings to refuse the query as they always
    // have.
    const auto eq = pair.find('=');
    if (PercentDecodeTo(pair.substr(0, eq), true, name) && (name == "sig" || name == "exp") &&
        (eq == std::string_view::npos || PercentDecodeTo(pair.substr(eq + 1), true, value))) {
      dropped = true;
      continue;
    }
    if (!out.empty()) out += '&';
    out += pair;
  }
  return dropped ? std::string_view(out) : query;
}

}  // namespace quiltmark::cli
