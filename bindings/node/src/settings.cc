/*
 * Moves settings between JavaScript and Config by walking kSettings, whose row order is the only
 * link between a value and its field. Each row holds a pointer to a Config member; visiting it
 * recovers the member's type, and overloads on that type choose the kind name (kindOf) or the
 * conversion (read).
 */
#include "settings.hpp"

#include <type_traits>

namespace quiltmark::node {
namespace {

// Carries a type as an empty argument, so kindOf can be overloaded without a value of that type.
template <class T>
struct Tag {};

constexpr std::string_view kindOf(Tag<double>) {
  return "number";
}
constexpr std::string_view kindOf(Tag<int64_t>) {
  return "integer";
}
constexpr std::string_view kindOf(Tag<std::string>) {
  return "string";
}
constexpr std::string_view kindOf(Tag<LightnessRange>) {
  return "range";
}
constexpr std::string_view kindOf(Tag<std::vector<double>>) {
  return "numbers";
}

void read(const Napi::Value& v, double& out) {
  out = v.As<Napi::Number>().DoubleValue();
}
void read(const Napi::Value& v, int64_t& out) {
  out = v.As<Napi::Number>().Int64Value();
}
void read(const Napi::Value& v, std::string& out) {
  out = v.As<Napi::String>().Utf8Value();
}
void read(const Napi::Value& v, LightnessRange& out) {
  const auto pair = v.As<Napi::Array>();
  read(pair.Get(0u), out.Min);
  read(pair.Get(1u), out.Max);
}
// Replaces the default list outright: an empty array leaves an empty vector.
void read(const Napi::Value& v, std::vector<double>& out) {
  const auto list = v.As<Napi::Array>();
  out.resize(list.Length());
  for (uint32_t i = 0; i < out.size(); ++i) read(list.Get(i), out[i]);
}

}  // namespace

std::string_view SettingKind(const Setting& setting) {
  return std::visit(
      [](auto member) {
        using T = std::remove_cvref_t<decltype(std::declval<Config&>().*member)>;
        return kindOf(Tag<T>{});
      },
      setting.member);
}

Napi::Array SettingsToJs(Napi::Env env) {
  auto out = Napi::Array::New(env, std::size(kSettings));
  uint32_t i = 0;
  for (const Setting& s : kSettings) {
    auto row = Napi::Array::New(env, 2);
    row.Set(0u, Napi::String::New(env, s.name));
    const std::string_view kind = SettingKind(s);
    row.Set(1u, Napi::String::New(env, kind.data(), kind.size()));
    out.Set(i++, row);
  }
  return out;
}

Config ConfigFromJs(const Napi::Array& values) {
  Config config = DefaultConfig();
  uint32_t i = 0;
  for (const Setting& s : kSettings) {
    // The index advances before the undefined check, since a skipped row still uses up its entry;
    // otherwise later values would land in the wrong fields.
    const Napi::Value v = values.Get(i++);
    if (v.IsUndefined()) continue;
    std::visit([&](auto member) { read(v, config.*member); }, s.member);
  }
  return config;
}

}  // namespace quiltmark::node
