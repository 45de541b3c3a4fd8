/*
 * Turns a library error into a call of the JavaScript factory passed in as `make`, and builds
 * example errors by kind name. ErrorToJs walks down the chain to the first error that has a kind,
 * lets convert turn that kind's payload into a name and a fields object, then recurses on what
 * lies beneath it to fill in the cause. Nothing is kept between calls: the factory and the
 * environment come in each time.
 */
#include "errors.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "quiltmark/context.hpp"

namespace quiltmark::node {
namespace {

// `kind` points at a string literal, so nothing has to free it; it stays null for an error of no
// kind.
struct Converted {
  const char* kind = nullptr;
  Napi::Object fields;
};

// A JavaScript number is a double, so integers beyond 2^53 are rounded: 9007199254740993 arrives
// as 9007199254740992.
Napi::Value num(Napi::Env env, int64_t v) {
  return Napi::Number::New(env, static_cast<double>(v));
}
Napi::Value str(Napi::Env env, const std::string& v) {
  return Napi::String::New(env, v);
}

Converted convert(Napi::Env env, const Error::Detail& detail) {
  Converted c{nullptr, Napi::Object::New(env)};
  Napi::Object& f = c.fields;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ErrInvalidInput>) {
          c.kind = "InvalidInput";
          f.Set("field", str(env, k.Field));
          f.Set("value", str(env, k.Value));
          f.Set("reason", str(env, k.Reason));
        } else if constexpr (std::is_same_v<K, ErrInvalidSize>) {
          c.kind = "InvalidSize";
          f.Set("size", num(env, k.Size));
        } else if constexpr (std::is_same_v<K, ErrInvalidIcon>) {
          c.kind = "InvalidIcon";
          f.Set("reason", str(env, k.Reason));
        } else if constexpr (std::is_same_v<K, ErrRenderFailed>) {
          c.kind = "RenderFailed";
          f.Set("format", str(env, k.Format));
        } else if constexpr (std::is_same_v<K, ErrGenerationFailed>) {
          c.kind = "GenerationFailed";
          f.Set("input", str(env, k.Input));
          f.Set("size", num(env, k.Size));
        } else if constexpr (std::is_same_v<K, ErrCacheCreationFailed>) {
          c.kind = "CacheCreationFailed";
          f.Set("size", num(env, k.Size));
        } else if constexpr (std::is_same_v<K, ErrValueTooLarge>) {
          c.kind = "ValueTooLarge";
          f.Set("parameterName", str(env, k.ParameterName));
          f.Set("limit", num(env, k.Limit));
          f.Set("actual", num(env, k.Actual));
        } else if constexpr (std::is_same_v<K, ErrComplexityLimitExceeded>) {
          c.kind = "ComplexityLimitExceeded";
          f.Set("limit", num(env, k.Limit));
          f.Set("actual", num(env, k.Actual));
          f.Set("inputHash", str(env, k.InputHash));
        } else if constexpr (std::is_same_v<K, ErrCanceled>) {
          c.kind = "Canceled";
        } else if constexpr (std::is_same_v<K, ErrDeadlineExceeded>) {
          c.kind = "DeadlineExceeded";
        } else {
          // Reached for std::monostate alone, so a kind added to Error::Detail without a branch
          // above stops the build. ErrorToJs steps over monostate before it calls convert, so
          // there `kind` is set on return.
          static_assert(std::is_same_v<K, std::monostate>, "every kind has a JavaScript class");
        }
      },
      detail);
  return c;
}

}  // namespace

Napi::Value ErrorToJs(Napi::Env env, const Napi::Function& make, const Error& error) {
  // The kind is the first one in the chain, as Error::As finds it; a plain wrapper above it
  // (such as "invalid configuration: …") only adds to the message.
  const Error* kinded = &error;
  // With a plain wrapper around an ErrInvalidSize, this stops at the inner error. It ends with
  // null when the whole chain is plain, and the factory then gets an undefined kind, empty fields
  // and no cause.
  while (kinded != nullptr && std::holds_alternative<std::monostate>(kinded->Kind())) {
    kinded = kinded->Unwrap();
  }
  if (kinded == nullptr) {
    return make.Call(
        {env.Undefined(), str(env, error.Message()), Napi::Object::New(env), env.Undefined()});
  }
  const Converted c = convert(env, kinded->Kind());
  // Starts below the error just converted, so its kind is not reported twice. A RenderFailed over
  // a plain "out of memory" gives a RenderFailed whose cause is made with an undefined kind.
  const Napi::Value cause =
      kinded->Unwrap() != nullptr ? ErrorToJs(env, make, *kinded->Unwrap()) : env.Undefined();
  // The message comes from the outermost error, so the wrappers' text survives, while kind and
  // fields come from the one found in the chain.
  return make.Call({Napi::String::New(env, c.kind), str(env, error.Message()), c.fields, cause});
}

std::optional<Error> SampleError(std::string_view kind) {
  const Error cause("out of memory");
  if (kind == "InvalidInput") return NewErrInvalidInput("field", "value", "reason");
  if (kind == "InvalidSize") return NewErrInvalidSize(-3);
  if (kind == "InvalidIcon") return NewErrInvalidIcon("icon data is nil");
  if (kind == "RenderFailed") return NewErrRenderFailed("PNG", cause);
  // The cause here has a kind of its own, so the conversion yields a kinded error at both levels.
  if (kind == "GenerationFailed") return NewErrGenerationFailed("alice", 64, CanceledError());
  if (kind == "CacheCreationFailed") return NewErrCacheCreationFailed(7, cause);
  if (kind == "ValueTooLarge") return NewErrValueTooLarge("IconSize", 4096, 5000);
  if (kind == "ComplexityLimitExceeded") {
    return NewErrComplexityLimitExceeded(100, 104, "0123456789abcdef0123");
  }
  if (kind == "Canceled") return CanceledError();
  if (kind == "DeadlineExceeded") return DeadlineExceededError();
  return std::nullopt;
}

}  // namespace quiltmark::node
