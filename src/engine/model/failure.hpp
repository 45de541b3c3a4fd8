#pragma once
// The engine's errors, whose messages all begin "quiltmark: engine: " and name the operation
// that failed: "quiltmark: engine: <operation> failed: <reason>".
#include <string>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

inline constexpr std::string_view kErrorPrefix = "quiltmark: engine: ";

// "quiltmark: engine: <operation> failed: <reason>".
inline Error Failure(std::string_view operation, std::string_view reason) {
  std::string message(kErrorPrefix);
  message.append(operation).append(" failed: ").append(reason);
  return Error(std::move(message));
}

// The same, wrapping `cause`: "quiltmark: engine: <operation> failed[: <reason>]: <cause>".
inline Error Failure(std::string_view operation, std::string_view reason, Error cause) {
  std::string prefix(kErrorPrefix);
  prefix.append(operation).append(" failed");
  if (!reason.empty()) prefix.append(": ").append(reason);
  return Wrap(prefix, std::move(cause));
}

}  // namespace quiltmark::engine
