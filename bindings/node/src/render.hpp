#pragma once
// One icon, from value to bytes, with the library alone: shared by the calls that answer at once
// and by the tasks on libuv's pool, so both give the same bytes and the same errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/generator.hpp"

namespace quiltmark::node {

enum class Output { SVG, PNG, WebP, DataURI };

struct Request {
  Output output = Output::SVG;
  std::optional<int> quality;  // WebP: none is lossless; 1 to 100 lossy (the library checks)
  std::string uriFormat;       // DataURI: "svg", "png" or "webp" (the library checks the name)
};

// SVG and data URIs are text; PNG and WebP are bytes.
using Rendered = std::variant<std::string, std::vector<uint8_t>>;

Result<Rendered> Render(const Generator& generator, const Context& ctx, std::string_view value,
                        int64_t size, const Request& request);

// The byte length over which `config` refuses a value before looking at it (-1: no limit), as
// Config documents MaxInputLength; lets a caller refuse a huge string before copying it.
int64_t InputLengthLimit(const Config& config);

}  // namespace quiltmark::node
