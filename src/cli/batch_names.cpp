#include "cli/batch_names.hpp"

#include <optional>

#include "util/hash.hpp"

namespace quiltmark::cli {
namespace {

bool keptInStem(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

}  // namespace

std::string sanitizeFilename(std::string_view value) {
  // The pattern [^a-zA-Z0-9_.-]+, applied by hand: it matches whole runs, and every byte of a
  // multi-byte (or malformed) UTF-8 sequence lies outside the kept set, so replacing runs of
  // bytes equals replacing runs of characters. std::regex would recurse once per character of
  // a run, which a 64 KiB input line could turn into a stack overflow.
  std::string out;
  out.reserve(value.size() < kMaxStemBytes ? value.size() + 8 : kMaxStemBytes + 8);
  bool inRun = false;
  for (const char ch : value) {
    if (out.size() >= kMaxStemBytes) break;
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '@') {
      out += "_at_";
      inRun = false;
    } else if (keptInStem(c)) {
      out += ch;
      inRun = false;
    } else if (!inRun) {
      out += '_';
      inRun = true;
    }
  }
  if (out.size() > kMaxStemBytes) out.resize(kMaxStemBytes);
  return out;
}

FileNamer::Name FileNamer::NameFor(const std::string& value) {
  const std::string stem = sanitizeFilename(value);
  // A name already given to this same value is its own again; one given to another value is
  // passed over.
  auto claim = [&](std::string file) -> std::optional<Name> {
    auto [it, inserted] = owner_.try_emplace(file, value);
    if (!inserted && it->second != value) return std::nullopt;
    return Name{std::move(file), inserted};
  };
  if (auto plain = claim(stem + extension_)) {
    plain->renamed = false;
    return *plain;
  }
  const std::string digest = util::ComputeHash(value);
  for (size_t digits = 8;; ++digits) {
    std::string file;
    if (digits <= digest.size()) {
      file = stem + "-" + digest.substr(0, digits) + extension_;
    } else {
      // Every prefix of the digest is taken (only by values made to look like these names);
      // count on from there.
      file = stem + "-" + digest + "-" + std::to_string(digits - digest.size()) + extension_;
    }
    if (auto named = claim(std::move(file))) return *named;
  }
}

}  // namespace quiltmark::cli
