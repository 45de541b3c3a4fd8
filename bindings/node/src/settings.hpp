#pragma once
// The settings of the options object: one row per field of quiltmark::Config, named as
// JavaScript spells it. index.js takes the names and kinds from here, checks the values and
// hands them over in this order, so adding a Config field to the binding is one row below.
#include <napi.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quiltmark/config.hpp"

namespace quiltmark::node {

struct Setting {
  const char* name;
  std::variant<double Config::*, int64_t Config::*, std::string Config::*, LightnessRange Config::*,
               std::vector<double> Config::*>
      member;
};

inline constexpr Setting kSettings[] = {
    {"colorSaturation", &Config::ColorSaturation},
    {"grayscaleSaturation", &Config::GrayscaleSaturation},
    {"colorLightness", &Config::ColorLightnessRange},
    {"grayscaleLightness", &Config::GrayscaleLightnessRange},
    {"hueRestrictions", &Config::HueRestrictions},
    {"padding", &Config::Padding},
    {"backgroundColor", &Config::BackgroundColor},
    {"pngSupersampling", &Config::PNGSupersampling},
    {"maxIconSize", &Config::MaxIconSize},
    {"maxInputLength", &Config::MaxInputLength},
    {"maxComplexity", &Config::MaxComplexity},
    {"radius", &Config::Radius},
};

// The kind of value a setting takes, as index.js checks it: "number" (finite), "integer"
// (safe), "string", "range" ([min, max]) or "numbers" (an array).
std::string_view SettingKind(const Setting& setting);

// [[name, kind], ...] in table order.
Napi::Array SettingsToJs(Napi::Env env);

// The Config of `values`, one entry per row (undefined keeps the default). The values come
// checked from index.js; one of a wrong type still only throws (node-addon-api's Error).
Config ConfigFromJs(const Napi::Array& values);

}  // namespace quiltmark::node
