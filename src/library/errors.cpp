/*
 * Builds the library's errors, each a finished message that starts with "quiltmark: " together
 * with a typed detail value for callers that inspect errors. Where a cause is given, its text goes
 * into the message and the cause itself is attached as well. Messages are composed before the
 * strings and causes are moved into the error, because their contents cannot be relied on after
 * the move.
 */
#include "quiltmark/errors.hpp"

#include <string>
#include <string_view>

#include "base/quote.hpp"
#include "library/errors_internal.hpp"

namespace quiltmark {

std::string libraryMessage(std::string_view text) {
  std::string message = "quiltmark: ";
  message.append(text);
  return message;
}

namespace {

// Long inputs and hashes are cut so that a message stays one readable line.
constexpr size_t kMaxDisplayInput = 50;
constexpr size_t kMaxDisplayHash = 16;

// The result is never longer than max, dots included: a hash of 40 characters becomes its first 13
// plus three dots, 16 in all. max must be at least 3, or the unsigned subtraction would wrap.
std::string shortenForDisplay(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  std::string out(text.substr(0, max - 3));
  out += "...";
  return out;
}

}  // namespace

std::string displayInput(std::string_view input) {
  return shortenForDisplay(input, kMaxDisplayInput);
}
std::string displayHash(std::string_view hash) {
  return shortenForDisplay(hash, kMaxDisplayHash);
}

Error NewErrInvalidInput(std::string field, std::string value, std::string reason) {
  std::string message = libraryMessage("invalid input");
  // Without a field name the message leaves out the value as well, but the detail still receives
  // it.
  if (field.empty()) {
    message.append(": ").append(reason);
  } else {
    message.append(" for ").append(field).append(": ").append(reason);
    message.append(" (got: ").append(value).append(")");
  }
  return Error(std::move(message),
               ErrInvalidInput{std::move(field), std::move(value), std::move(reason)});
}

Error NewErrInvalidSize(int64_t size) {
  return Error(libraryMessage("invalid size: must be positive, got " + std::to_string(size)),
               ErrInvalidSize{size});
}

Error NewErrInvalidIcon(std::string reason) {
  std::string message = libraryMessage("invalid icon: " + reason);
  return Error(std::move(message), ErrInvalidIcon{std::move(reason)});
}

Error NewErrRenderFailed(std::string format, Error cause) {
  std::string message = libraryMessage(format + " rendering failed: " + cause.Message());
  return Error(std::move(message), ErrRenderFailed{std::move(format)}, std::move(cause));
}

Error NewErrGenerationFailed(std::string_view input, int64_t size, Error cause) {
  // Shortened before quoting, so that the cut cannot remove the closing quote. The detail keeps
  // this short form too, not the full input.
  std::string shown = displayInput(input);
  std::string message = libraryMessage("generation failed for input " + util::Quote(shown) +
                                       " (size " + std::to_string(size) + "): " + cause.Message());
  return Error(std::move(message), ErrGenerationFailed{std::move(shown), size}, std::move(cause));
}

Error NewErrCacheCreationFailed(int64_t size, Error cause) {
  std::string message = libraryMessage("cache creation failed (size " + std::to_string(size) +
                                       "): " + cause.Message());
  return Error(std::move(message), ErrCacheCreationFailed{size}, std::move(cause));
}

Error NewErrValueTooLarge(std::string parameterName, int64_t limit, int64_t actual) {
  std::string message = libraryMessage(parameterName + " of " + std::to_string(actual) +
                                       " exceeds configured limit of " + std::to_string(limit));
  return Error(std::move(message), ErrValueTooLarge{std::move(parameterName), limit, actual});
}

Error NewErrComplexityLimitExceeded(int64_t limit, int64_t actual, std::string_view inputHash) {
  // Message and detail both carry the shortened hash, so a hash of more than 16 characters cannot
  // be recovered from the error.
  std::string shown = displayHash(inputHash);
  std::string message =
      libraryMessage("complexity score of " + std::to_string(actual) + " exceeds limit of " +
                     std::to_string(limit) + " for input hash " + shown);
  return Error(std::move(message), ErrComplexityLimitExceeded{limit, actual, std::move(shown)});
}

}  // namespace quiltmark
