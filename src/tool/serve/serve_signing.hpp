#pragma once
// Signed icon URLs on the server's side: the key file, read at start-up and again on SIGHUP,
// and the check of every icon request against it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/errors.hpp"
#include "quiltmark/signing.hpp"

namespace quiltmark::cli {

// Why a request's signature is refused, as the metrics name it.
enum class SignatureRefusal : uint8_t { Missing, Malformed, UnknownKey, Mismatch, Expired };
inline constexpr std::array<std::string_view, 5> kSignatureRefusalNames = {
    "missing", "malformed", "unknown_key", "mismatch", "expired"};

struct SignatureVerdict {
  std::optional<SignatureRefusal> refusal;  // none: answer the request
  std::string_view reason;                  // why it is refused
  std::optional<int64_t> expires;           // the `exp` of a valid signature
};

// One thread's copy of the keys, taken again only after a reload has replaced them, so that
// checking a signature takes no lock.
struct SigningKeyView {
  uint64_t generation = ~uint64_t{0};
  std::shared_ptr<const std::vector<SigningKey>> keys;
};

// The signing settings of a server: set before it starts, then read by every thread, the keys
// replaced whole by Reload.
class RequestSigning {
 public:
  RequestSigning() = default;
  RequestSigning(const RequestSigning&) = delete;
  RequestSigning& operator=(const RequestSigning&) = delete;

  // A server with a key file and its keys; `required`: unsigned icon requests are refused.
  void Configure(std::string keyFile, std::vector<SigningKey> keys, bool required);

  bool Required() const noexcept { return required_; }

  // Reads the key file again, keeping the keys it has when that fails; gives the line that
  // says what happened, for the log.
  std::string Reload();

  // The verdict on an icon request's path and query at the Unix time `now`, with the keys of
  // the calling thread's view. A request with a `sig` must carry a valid one, with or without
  // keys; one without is refused only when signatures are required.
  SignatureVerdict Check(std::string_view path, std::string_view query, int64_t now,
                         SigningKeyView& view) const;

 private:
  void replaceKeys(std::vector<SigningKey> keys);

  std::string keyFile_;
  bool required_ = false;
  mutable std::mutex mu_;
  std::shared_ptr<const std::vector<SigningKey>> keys_ =
      std::make_shared<const std::vector<SigningKey>>();  // guarded by mu_
  std::atomic<uint64_t> generation_{0};                   // raised, under mu_, by every change
};

// The query without its `sig` and `exp` pairs (which the settings know nothing of), written
// over `out` unless the query has none, as it is then given back whole.
std::string_view WithoutSigningParams(std::string_view query, std::string& out);

}  // namespace quiltmark::cli
