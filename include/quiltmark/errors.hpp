#pragma once
// Errors are values. An Error carries its message, an optional cause (the error it wraps)
// and, for the library's own kinds, the kind with its fields, so that a caller can walk the
// chain of causes and test for a kind:
//
//   if (const auto* tooLarge = err.As<quiltmark::ErrValueTooLarge>()) { ... tooLarge->Limit ... }

#include <version>

#if !defined(__cpp_lib_expected) || __cpp_lib_expected < 202202L
#error \
    "quiltmark needs C++23 with std::expected: compile with -std=c++23 (or later) and libstdc++ 12 or libc++ 17 or later (g++ 12, clang 16 and newer)"
#endif

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#if __has_include(<format>)
#include <format>
#endif

#include "quiltmark/export.hpp"

namespace quiltmark {

// The eight kinds of the public library. A kind that wraps a cause keeps it in the Error
// (see Error::Unwrap); its record holds the other fields.
struct ErrInvalidInput {
  std::string Field;
  std::string Value;
  std::string Reason;
};
struct ErrInvalidSize {
  int64_t Size = 0;
};
struct ErrInvalidIcon {
  std::string Reason;
};
struct ErrRenderFailed {
  std::string Format;
};
struct ErrGenerationFailed {
  std::string Input;  // shortened for display
  int64_t Size = 0;
};
struct ErrCacheCreationFailed {
  int64_t Size = 0;
};
struct ErrValueTooLarge {
  std::string ParameterName;
  int64_t Limit = 0;
  int64_t Actual = 0;
};
struct ErrComplexityLimitExceeded {
  int64_t Limit = 0;
  int64_t Actual = 0;
  std::string InputHash;  // shortened for display
};

// Reasons reported by a cancellation context (context.hpp).
struct ErrCanceled {};
struct ErrDeadlineExceeded {};

class [[nodiscard]] QUILTMARK_API Error {
 public:
  using Detail =
      std::variant<std::monostate, ErrInvalidInput, ErrInvalidSize, ErrInvalidIcon, ErrRenderFailed,
                   ErrGenerationFailed, ErrCacheCreationFailed, ErrValueTooLarge,
                   ErrComplexityLimitExceeded, ErrCanceled, ErrDeadlineExceeded>;

  // A plain error with only a message.
  explicit Error(std::string message);
  // A plain error whose message already contains the cause's message.
  Error(std::string message, Error cause);
  // An error of a kind, with an optional cause.
  Error(std::string message, Detail detail);
  Error(std::string message, Detail detail, Error cause);

  const std::string& Message() const noexcept { return message_; }
  // The wrapped error, or nullptr when this error stands alone.
  const Error* Unwrap() const noexcept { return cause_.get(); }
  // This error's own kind record (std::monostate for a plain error).
  const Detail& Kind() const noexcept { return detail_; }

  // The first error in the chain (this one, then its causes) of kind K, or nullptr.
  template <class K>
  const K* As() const noexcept {
    for (const Error* e = this; e != nullptr; e = e->Unwrap()) {
      if (const K* k = std::get_if<K>(&e->detail_)) return k;
    }
    return nullptr;
  }
  template <class K>
  bool Is() const noexcept {
    return As<K>() != nullptr;
  }
  // The error in the chain (this one included) whose kind is K, or nullptr.
  template <class K>
  const Error* Find() const noexcept {
    for (const Error* e = this; e != nullptr; e = e->Unwrap()) {
      if (std::holds_alternative<K>(e->detail_)) return e;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  Detail detail_;
};

// Wraps cause under a prefix: the message becomes prefix + ": " + cause.Message().
QUILTMARK_API Error Wrap(std::string_view prefix, Error cause);

// Writes the error's message.
QUILTMARK_API std::ostream& operator<<(std::ostream& out, const Error& error);

// A value or the error that stands in its place. It is std::expected, marked so that the
// compiler warns when one is dropped unlooked-at.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

// Constructors of the eight kinds, with their fixed messages.
QUILTMARK_API Error NewErrInvalidInput(std::string field, std::string value, std::string reason);
QUILTMARK_API Error NewErrInvalidSize(int64_t size);
QUILTMARK_API Error NewErrInvalidIcon(std::string reason);
QUILTMARK_API Error NewErrRenderFailed(std::string format, Error cause);
QUILTMARK_API Error NewErrGenerationFailed(std::string_view input, int64_t size, Error cause);
QUILTMARK_API Error NewErrCacheCreationFailed(int64_t size, Error cause);
QUILTMARK_API Error NewErrValueTooLarge(std::string parameterName, int64_t limit, int64_t actual);
QUILTMARK_API Error NewErrComplexityLimitExceeded(int64_t limit, int64_t actual,
                                                  std::string_view inputHash);

}  // namespace quiltmark

#if defined(__cpp_lib_format)
// Formats the error's message, as a string_view would be: std::format("{}", error).
template <>
struct std::formatter<quiltmark::Error> : std::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const quiltmark::Error& error, FormatContext& ctx) const {
    return std::formatter<std::string_view>::format(error.Message(), ctx);
  }
};
#endif
