#include "util/hash.hpp"

// The direct SHA-1 functions are marked deprecated in OpenSSL 3 in favour of EVP, which is
// much slower for short inputs (see digestSha1); they remain part of its API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "util/hex_digits.hpp"
#include "util/quote.hpp"

namespace quiltmark::util {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The two digits of every byte, so that a digest is written a byte at a time.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
  return table;
}();

// Every generation checks each character of its hash, so the test is one table look-up.
constexpr std::array<bool, 256> kIsHexDigit = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return table;
}();

bool isHexDigit(unsigned char c) {
  return kIsHexDigit[c];
}

// Length of the well-formed UTF-8 character at text[i], or 0 when the bytes there are not
// a shortest-form encoding of a scalar value (such a byte stands for U+FFFD on its own).
size_t utf8Length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = at(0);
  const auto cont = [](unsigned b, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return b >= lo && b <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(at(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(at(1), lo, hi) && cont(at(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(at(1), lo, hi) && cont(at(2)) && cont(at(3)) ? 4 : 0;
  }
  return 0;
}

// The digest of a short input is mostly set-up: the one-shot SHA1() and the EVP interface
// look the algorithm up and dispatch through its provider on every call, which costs about
// three times the digest itself. The direct SHA-1 functions go straight to the block code.
bool digestSha1(std::string_view input, unsigned char (&digest)[SHA_DIGEST_LENGTH]) {
  SHA_CTX ctx;
  return SHA1_Init(&ctx) == 1 && SHA1_Update(&ctx, input.data(), input.size()) == 1 &&
         SHA1_Final(digest, &ctx) == 1;
}

}  // namespace

HashDigits ComputeHashDigits(std::string_view input) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  if (!digestSha1(input, digest)) {
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  }
  HashDigits out;
  for (size_t i = 0; i < SHA_DIGEST_LENGTH; ++i) {
    std::memcpy(&out.digits[2 * i], kHexPairs[digest[i]].data(), 2);
  }
  return out;
}

std::string ComputeHash(std::string_view input) {
  return std::string(ComputeHashDigits(input).view());
}

Result<int64_t> ParseHexInt(std::string_view text) {
  // from_chars would take a leading minus sign; a run of digits never has one.
  if (!text.empty() && isHexDigit(static_cast<unsigned char>(text.front()))) {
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
    const size_t len = utf8Length(hash, i);
    if (len == 1 && isHexDigit(static_cast<unsigned char>(hash[i]))) {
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
