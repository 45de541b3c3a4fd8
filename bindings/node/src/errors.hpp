#pragma once
// The library's errors as JavaScript errors: the class of the first kind in the chain of
// causes (lib/errors.js holds the classes), its fields, the whole message, and the kind's own
// cause as `cause`.
#include <napi.h>

#include <optional>
#include <string_view>

#include "quiltmark/errors.hpp"

namespace quiltmark::node {

// `make(kind, message, fields, cause)` is lib/errors.js's makeError; kind is undefined for an
// error of no kind.
Napi::Value ErrorToJs(Napi::Env env, const Napi::Function& make, const Error& error);

// An error of `kind` ("InvalidInput", ...) as the library's own constructors make it, or none
// for an unknown name: lets the tests check the conversion of kinds that no call reaches.
std::optional<Error> SampleError(std::string_view kind);

}  // namespace quiltmark::node
