#include "base/hash.hpp"

// The direct SHA-1 functions are marked deprecated in OpenSSL 3 in favour of EVP, which is
// much slower for short inputs (see digestSha1); they remain part of its API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "base/hex_digits.hpp"
#include "base/quote.hpp"
#include "base/utf8.hpp"

namespace quiltmark::util {
namespace {

// The digest of a short input is mostly set-up: the one-shot SHA1() and the EVP interface
// look the algorithm up and dispatch through its provider on every call, which costs about
// three times the digest itself. The direct block function is all that is needed: the input's
// whole blocks go straight to it, and the padded end (one block, or two when fewer than 9
// bytes are left free) is built here, which also spares copying the input into the context
// and wiping the context afterwards.
bool digestSha1(std::string_view input, unsigned char (&digest)[SHA_DIGEST_LENGTH]) {
  constexpr size_t kBlock = SHA_CBLOCK;
  constexpr size_t kLengthBytes = 8;
  SHA_CTX ctx;
  if (SHA1_Init(&ctx) != 1) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  size_t rest = input.size();
  for (; rest >= kBlock; p += kBlock, rest -= kBlock) SHA1_Transform(&ctx, p);

  unsigned char tail[2 * kBlock] = {};
  std::memcpy(tail, p, rest);
  tail[rest] = 0x80;
  const size_t tailBytes = rest + 1 + kLengthBytes <= kBlock ? kBlock : 2 * kBlock;
  const uint64_t bits = static_cast<uint64_t>(input.size()) * 8;
  for (size_t i = 0; i < kLengthBytes; ++i) {
    tail[tailBytes - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  SHA1_Transform(&ctx, tail);
  if (tailBytes > kBlock) SHA1_Transform(&ctx, tail + kBlock);

  // Each word big-endian, one store a word.
  const SHA_LONG words[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
  for (size_t i = 0; i < 5; ++i) {
    uint32_t word = static_cast<uint32_t>(words[i]);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    std::memcpy(digest + 4 * i, &word, sizeof word);
  }
  return true;
}

}  // namespace

HashDigits ComputeHashDigits(std::string_view input) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  if (!digestSha1(input, digest)) {
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  }
  HashDigits out;
  for (size_t i = 0; i < SHA_DIGEST_LENGTH; ++i) {
    WriteHexByte(&out.digits[2 * i], digest[i]);
  }
  return out;
}

std::string ComputeHash(std::string_view input) {
  return std::string(ComputeHashDigits(input).view());
}

Result<int64_t> ParseHexInt(std::string_view text) {
  // from_chars would take a leading minus sign; a run of digits never has one.
  if (!text.empty() && IsHexDigit(text.front())) {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ptr == text.data() + text.size()) {
      if (ec == std::errc()) return value;
      if (ec == std::errc::result_out_of_range) {
        return Fail(Error("parsing " + Quote(text) + ": value out of range"));
      }
    }
  }
  return Fail(Error("parsing " + Quote(text) + ": invalid syntax"));
}

namespace {

// "quiltmark: hash: <operation> failed: <reason>": how every message of the hash's begins.
std::string hashMessage(std::string_view operation, std::string_view reason) {
  std::string message = "quiltmark: hash: ";
  message.append(operation).append(" failed: ").append(reason);
  return message;
}

}  // namespace

namespace detail {

Result<int64_t> parseHexRun(std::string_view hash, int64_t startPosition, int64_t octets) {
  const auto length = static_cast<int64_t>(hash.size());
  if (startPosition < 0) startPosition += length;
  if (startPosition < 0 || startPosition >= length) {
    return Fail(Error(
        hashMessage("parsing", "position out of bounds: position " + std::to_string(startPosition) +
                                   " out of bounds for hash length " + std::to_string(length))));
  }
  // Written so that a huge octets cannot overflow the addition.
  const int64_t end =
      (octets <= 0 || octets >= length - startPosition) ? length : startPosition + octets;
  if (end <= startPosition) {
    return Fail(Error(hashMessage("parsing", "empty substring: empty substring at position " +
                                                 std::to_string(startPosition))));
  }
  const std::string_view run =
      hash.substr(static_cast<size_t>(startPosition), static_cast<size_t>(end - startPosition));
  auto value = ParseHexInt(run);
  if (!value) {
    std::string prefix = hashMessage("parsing", "invalid hex format: failed to parse hex '");
    prefix.append(run).append("' at position ").append(std::to_string(startPosition));
    return Fail(Wrap(prefix, std::move(value.error())));
  }
  return *value;
}

}  // namespace detail

Status ValidateHash(std::string_view hash) {
  if (hash.size() <= 10) {
    return Fail(Error(hashMessage(
        "validation", "insufficient length: hash too short: " + std::to_string(hash.size()) +
                          " characters (minimum 11 required)")));
  }
  for (size_t i = 0; i < hash.size();) {
    char32_t c = 0;
    const size_t len = DecodeUtf8(hash, i, c);
    if (len == 1 && IsHexDigit(hash[i])) {
      ++i;
      continue;
    }
    const std::string_view character = len == 0 ? "\xEF\xBF\xBD" : hash.substr(i, len);
    std::string message =
        hashMessage("validation", "invalid character: invalid hexadecimal character '");
    message.append(character).append("' at position ").append(std::to_string(i));
    return Fail(Error(std::move(message)));
  }
  return {};
}

// The same verdict as ValidateHash without building a message: no character outside ASCII
// (valid or malformed) is a hexadecimal digit, so a byte test decides.
bool IsValidHash(std::string_view hash) {
  return hash.size() > 10 && AllHexDigits(hash);
}

bool ContainsInt(std::span<const int> list, int value) {
  for (const int element : list) {
    if (element == value) return true;
  }
  return false;
}

}  // namespace quiltmark::util
