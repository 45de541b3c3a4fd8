#include "tool/batch/batch_names.hpp"

#include <charconv>
#include <cstring>
#include <optional>

#include "base/quote.hpp"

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

Result<NameBy> ParseNameBy(std::string_view text) {
  if (text == "value") return NameBy::Value;
  if (text == "hash") return NameBy::Hash;
  return Fail(Error("invalid --name-by " + util::Quote(text) + ": expected \"value\" or \"hash\""));
}

FileNamer::Name FileNamer::NameFor(const std::string& value) {
  const std::string digest = digest_(value);
  Owner owner;
  for (size_t i = 0; i < sizeof owner.digest && 2 * i + 2 <= digest.size(); ++i) {
    unsigned byte = 0;
    std::from_chars(digest.data() + 2 * i, digest.data() + 2 * i + 2, byte, 16);
    owner.digest[i] = static_cast<char>(byte);
  }
  if (by_ == NameBy::Hash) {
    // The name is the whole digest, so a name given before is this same value's.
    std::string file = digest + extension_;
    const bool inserted = owner_.Claim(file, owner).second;
    return Name{std::move(file), false, !inserted};
  }
  const std::string stem = sanitizeFilename(value);
  // A name already given to this same value is its own again; one given to another value is
  // passed over.
  auto claim = [&](std::string file) -> std::optional<Name> {
    const auto [owned, inserted] = owner_.Claim(file, owner);
    if (!owned) return std::nullopt;
    return Name{std::move(file), inserted, !inserted};
  };
  if (auto plain = claim(stem + extension_)) {
    plain->renamed = false;
    return *plain;
  }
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

const char* FileNamer::Names::bytesAt(Slot slot) const {
  const uint64_t offset = (slot >> 16) - 1;
  return blocks_[offset / kBlockBytes].data() + offset % kBlockBytes;
}

std::string_view FileNamer::Names::nameAt(Slot slot) const {
  return {bytesAt(slot), static_cast<size_t>(slot & 0xffff)};
}

bool FileNamer::Names::ownedBy(Slot slot, const Owner& owner) const {
  return std::memcmp(bytesAt(slot) + (slot & 0xffff), owner.digest, sizeof owner.digest) == 0;
}

void FileNamer::Names::grow() {
  std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot slot : old) {
    if (slot == 0) continue;
    size_t i = std::hash<std::string_view>{}(nameAt(slot)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::pair<bool, bool> FileNamer::Names::Claim(std::string_view name, const Owner& owner) {
  if ((used_ + 1) * 10 > slots_.size() * 7) grow();
  const size_t mask = slots_.size() - 1;
  size_t i = std::hash<std::string_view>{}(name)&mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    if (nameAt(slots_[i]) == name) return {ownedBy(slots_[i], owner), false};
  }
  // A name and its owner's bytes never straddle two blocks (a name is far shorter than one).
  const size_t size = name.size() + sizeof owner.digest;
  if (blocks_.empty() || blocks_.back().size() + size > kBlockBytes) {
    blocks_.emplace_back().reserve(kBlockBytes);
  }
  std::string& block = blocks_.back();
  const uint64_t offset = (blocks_.size() - 1) * kBlockBytes + block.size();
  slots_[i] = (offset + 1) << 16 | name.size();
  block.append(name).append(owner.digest, sizeof owner.digest);
  ++used_;
  return {true, true};
}

}  // namespace quiltmark::cli
