/*
 * Builds errors as a chain in which each cause moves into a shared const node, so copies of an
 * error share their causes.
 */
#include "quiltmark/errors.hpp"

#include <ostream>
#include <string>
#include <string_view>

namespace quiltmark {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

Error::Error(std::string message, Detail detail)
    : message_(std::move(message)), detail_(std::move(detail)) {}

Error::Error(std::string message, Detail detail, Error cause)
    : message_(std::move(message)),
      cause_(std::make_shared<const Error>(std::move(cause))),
      detail_(std::move(detail)) {}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.Message();
}

// The new error has no kind of its own; As and Find still reach the cause's.
Error Wrap(std::string_view prefix, Error cause) {
  std::string message;
  message.reserve(prefix.size() + 2 + cause.Message().size());
  // Copied before cause is moved from below, which may empty its message.
  message.append(prefix).append(": ").append(cause.Message());
  return Error(std::move(message), std::move(cause));
}

}  // namespace quiltmark
