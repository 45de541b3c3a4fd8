/*
 * Turns output formats into their names, titles and media types, and names or file extensions back
 * into formats. One constant table holds all the texts; lookups from a format index it by the
 * enum's value, which a compile-time check makes sound. Extensions are matched against the same
 * names that the flag accepts, but without regard to case.
 */
#include "tool/config/format_flag.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quiltmark::cli {
namespace {

// The names, titles and media types of the formats, by their place in the enum.
struct FormatNames {
  Format format;
  std::string_view name;
  std::string_view title;
  std::string_view mediaType;
};
constexpr FormatNames kNames[] = {
    {Format::PNG, "png", "PNG", "image/png"},
    {Format::SVG, "svg", "SVG", "image/svg+xml"},
    {Format::WEBP, "webp", "WebP", "image/webp"},
};

// Runs at compile time. A row out of place would make the indexed lookups return another format's
// texts, and a missing row would let them read past the table.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (static_cast<std::size_t>(kNames[i].format) != i) return false;
  }
  return std::size(kNames) == std::size(kFormats);
}
static_assert(inEnumOrder(), "one row of kNames per format, in the enum's order");

const FormatNames& namesOf(Format format) {
  return kNames[static_cast<std::size_t>(format)];
}

}  // namespace

Status FormatFlag::Set(std::string_view text) {
  for (const FormatNames& n : kNames) {
    if (text == n.name) {
      value_ = n.format;
      return {};
    }
  }
  return Fail(Error(std::string(kFormatChoiceMessage)));
}

const std::string& FormatFlag::String() const noexcept {
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // outlives the flag it was asked of. FormatOfExtension relies on this when it calls String() on
  // a temporary.
  static const std::vector<std::string> kStrings = [] {
    std::vector<std::string> names;
    for (const FormatNames& n : kNames) names.emplace_back(n.name);
    return names;
  }();
  return kStrings[static_cast<std::size_t>(value_)];
}

bool IsTextFormat(Format format) {
  return format == Format::SVG;
}

std::string_view FormatTitle(Format format) {
  return namesOf(format).title;
}

std::string_view MediaType(Format format) {
  return namesOf(format).mediaType;
}

std::optional<Format> FormatOfExtension(std::string_view ext) {
  if (!ext.starts_with('.')) return std::nullopt;
  ext.remove_prefix(1);
  const auto sameLetters = [](char a, char b) {
    // std::tolower is undefined for negative values other than EOF, which a plain char may hold
    // for non-ASCII bytes, hence the casts.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  for (const Format format : kFormats) {
    if (std::ranges::equal(ext, FormatFlag(format).String(), sameLetters)) return format;
  }
  return std::nullopt;
}

}  // namespace quiltmark::cli
