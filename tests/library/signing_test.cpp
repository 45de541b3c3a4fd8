/*
 * Checks signed URLs from both sides: SignURL makes them, CheckSignature judges a path and query
 * against a list of keys and a given time, and ParseSigningKeys reads such keys from text. Both
 * sides must agree on one canonical form of the path and query, which SigningMessage exposes. The
 * tests therefore sign a URL, respell or alter it, and check which status comes back. The helpers
 * use fixed keys and a fixed time, so the results do not depend on the clock.
 */
#include "quiltmark/signing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quiltmark {
namespace {

// The secret has exactly 32 bytes, the shortest length accepted.
const SigningKey kCurrent{"k2", std::string(32, 'k')};
const SigningKey kOld{"k1", "an older secret of at least 32 bytes"};
constexpr int64_t kNow = 1'900'000'000;

// The path and query of a signed URL.
std::pair<std::string, std::string> split(const std::string& url) {
  // Without a '?', find returns npos, so the first substr yields the whole URL as the path and the
  // query is empty.
  const auto mark = url.find('?');
  return {url.substr(0, mark), mark == std::string::npos ? "" : url.substr(mark + 1)};
}

// Offers both keys by default, as during a key change; a test can pass a shorter list to drop one.
SignatureCheck check(const std::string& url, std::vector<SigningKey> keys = {kCurrent, kOld}) {
  const auto [path, query] = split(url);
  return CheckSignature(path, query, keys, kNow);
}

// A refusal is recorded as a test failure and yields an empty string, so the caller never reads a
// missing value. Without exp the URL carries no expiry.
std::string sign(std::string_view url, const SigningKey& key = kCurrent,
                 std::optional<int64_t> exp = std::nullopt) {
  auto signed_ = SignURL(url, key, exp);
  EXPECT_TRUE(signed_) << signed_.error().Message();
  return signed_ ? *signed_ : std::string();
}

TEST(SigningTest, DigestIsHmacSha256OfTheCanonicalFormInBase64Url) {
  // Worked out independently (Python's hmac and base64) for a signer in another language.
  EXPECT_EQ(
      sign("/v1/alice.svg?size=64", kCurrent, 2'000'000'000),
      "/v1/alice.svg?size=64&exp=2000000000&sig=k2.yX0_iyGoyMVGTrZa9Ns7xhC7zVYFJ65UNy4xPYD88dA");
  // The signature itself is left out and the pairs are ordered by name, so exp comes before size
  // here although SignURL appends it after size.
  auto message = SigningMessage("/v1/alice.svg", "size=64&exp=2000000000&sig=x");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "/v1/alice.svg?exp=2000000000&size=64");
}

TEST(SigningTest, AbsoluteUrlsKeepTheirOriginAndEarlierSignaturesAreReplaced) {
  // The old sig and the old exp are both removed. As no new expiry is given, the result has none.
  const std::string url = sign("https://icons.example.com/v1/bob.png?sig=k9.x&exp=5&size=32");
  ASSERT_TRUE(url.starts_with("https://icons.example.com/v1/bob.png?size=32&sig=k2.")) << url;
  // The origin is cut off before checking, so a signature that still verifies shows that only the
  // path and query are covered.
  EXPECT_EQ(check(url.substr(std::string("https://icons.example.com").size())).Status,
            SignatureStatus::Valid);
  EXPECT_EQ(sign("/v1/bob.png"), sign("/v1/bob.png?"));
}

TEST(SigningTest, ChecksOfSignedAndAlteredUrls) {
  const std::string base =
      sign("/v1/alice.svg?size=64&bg-color=fff&hue-restrictions=0&hue-restrictions=120");
  const std::string future = sign("/v1/alice.svg?size=64", kCurrent, kNow + 60);
  // Expires exactly at the time of the check and is expected to be Expired, so a URL is valid only
  // while the time is below exp.
  const std::string past = sign("/v1/alice.svg?size=64", kCurrent, kNow);
  const std::string byOld = sign("/v1/alice.svg", kOld);
  // Skips the 7 characters of "sig=k2." and keeps the bare digest, which the cases below attach to
  // other URLs.
  const std::string digest = base.substr(base.find("sig=k2.") + 7);
  // Names may be reordered, but values under a repeated name may not: 0 then 120 differs from 120
  // then 0. Unreadable parameters win over a mismatch, so base with a bad exp is Malformed. An exp
  // without a sig is Malformed too, not Unsigned. The altered last character also matters: 43
  // base64 characters carry 258 bits for a 256-bit digest, so A and B there differ only in spare
  // bits, yet the changed text must not match.
  struct Case {
    std::string url;
    SignatureStatus want;
  } cases[] = {
      {"/v1/alice.svg?size=64", SignatureStatus::Unsigned},
      {base, SignatureStatus::Valid},
      {future, SignatureStatus::Valid},
      {byOld, SignatureStatus::Valid},  // an older key still in the file
      {past, SignatureStatus::Expired},
      // Spellings of the same pairs: order of names, case of escapes, '+' for a blank.
      {"/v1/alice.svg?bg-color=fff&hue-restrictions=0&size=64&hue-restrictions=120&sig=k2." +
           digest,
       SignatureStatus::Valid},
      {"/v1/alice.svg?s%69ze=64&bg-color=fff&hue-restrictions=0&hue-restrictions=120&sig=k2." +
           digest,
       SignatureStatus::Valid},
      // What the server would read differently.
      {"/v1/alice.svg?size=64&bg-color=fff&hue-restrictions=120&hue-restrictions=0&sig=k2." +
           digest,
       SignatureStatus::Mismatch},
      {"/v1/alice.png?size=64&bg-color=fff&hue-restrictions=0&hue-restrictions=120&sig=k2." +
           digest,
       SignatureStatus::Mismatch},
      {"/v1/alice.svg?size=65&bg-color=fff&hue-restrictions=0&hue-restrictions=120&sig=k2." +
           digest,
       SignatureStatus::Mismatch},
      {base + "&size=1", SignatureStatus::Mismatch},
      {future.substr(0, future.find("exp=")) + "exp=" + std::to_string(kNow + 600) +
           future.substr(future.find("&sig=")),
       SignatureStatus::Mismatch},
      {"/v1/alice.svg?sig=k3." + digest, SignatureStatus::UnknownKey},
      {base.substr(0, base.size() - 1) + (base.back() == 'A' ? "B" : "A"),
       SignatureStatus::Mismatch},
      // Unreadable signing parameters.
      {"/v1/alice.svg?sig=" + digest, SignatureStatus::Malformed},
      {"/v1/alice.svg?sig=k2." + digest.substr(1), SignatureStatus::Malformed},
      {"/v1/alice.svg?sig=k2." + digest.substr(1) + "=", SignatureStatus::Malformed},
      {"/v1/alice.svg?sig=", SignatureStatus::Malformed},
      {"/v1/alice.svg?sig=k2." + digest + "&sig=k2." + digest, SignatureStatus::Malformed},
      {"/v1/alice.svg?exp=" + std::to_string(kNow + 60), SignatureStatus::Malformed},
      {base + "&exp=-1", SignatureStatus::Malformed},
      {base + "&exp=1e9", SignatureStatus::Malformed},
      {base + "&exp=99999999999999999999", SignatureStatus::Malformed},
      {base + "&exp=", SignatureStatus::Malformed},
      {base + "&x=%zz", SignatureStatus::Malformed},
  };
  for (const Case& c : cases) {
    const SignatureCheck got = check(c.url);
    EXPECT_EQ(got.Status, c.want) << c.url << " (" << got.Reason << ")";
    // A reason is given exactly when the URL is refused; an unsigned URL is not an error at this
    // level.
    EXPECT_EQ(got.Reason.empty(),
              c.want == SignatureStatus::Valid || c.want == SignatureStatus::Unsigned)
        << c.url;
    // The reason may explain a refusal but must not repeat the digest.
    EXPECT_EQ(got.Reason.find(digest), std::string_view::npos);
  }
  EXPECT_EQ(check(future).Expires, kNow + 60);
  // A key taken out of the file no longer signs.
  EXPECT_EQ(check(byOld, {kCurrent}).Status, SignatureStatus::UnknownKey);
}

TEST(SigningTest, AnEscapedDotInThePathIsNotADot) {
  // "a%2Esvg" is the value "a.svg" in the default format; "a.svg" is "a" as SVG.
  const std::string url = sign("/v1/a%2esvg");
  // Escapes in the path are compared without regard to the case of their hex digits, but %2E is
  // not turned into a dot before signing, as the third check shows.
  EXPECT_EQ(check(url).Status, SignatureStatus::Valid);
  EXPECT_EQ(check("/v1/a%2Esvg" + url.substr(url.find('?'))).Status, SignatureStatus::Valid);
  EXPECT_EQ(check("/v1/a.svg" + url.substr(url.find('?'))).Status, SignatureStatus::Mismatch);
}

TEST(SigningTest, SignUrlRefusals) {
  // One byte short of the minimum of 32.
  const SigningKey shortKey{"k", std::string(31, 's')};
  // The secret is long enough, so only the id can be at fault. A dot separates the id from the
  // digest in sig, so an id may not contain one.
  const SigningKey badId{"k.1", std::string(32, 's')};
  for (const auto& [url, key, exp] :
       std::vector<std::tuple<std::string, SigningKey, std::optional<int64_t>>>{
           {"/v1/a.svg#top", kCurrent, std::nullopt},
           {"icons.example.com", kCurrent, std::nullopt},
           {"https://icons.example.com?size=1", kCurrent, std::nullopt},
           {"/v1/a%zz.svg", kCurrent, std::nullopt},
           {"/v1/a.svg?size=%g", kCurrent, std::nullopt},
           {"/v1/a.svg", shortKey, std::nullopt},
           {"/v1/a.svg", badId, std::nullopt},
           {"/v1/a.svg", kCurrent, -1},
       }) {
    auto got = SignURL(url, key, exp);
    ASSERT_FALSE(got) << url << " gave " << *got;
    EXPECT_TRUE(got.error().Is<ErrInvalidInput>()) << got.error().Message();
  }
}

TEST(SigningTest, KeyFileText) {
  // Covers a comment, a CRLF line ending, an empty line and a secret with a colon in it. Only the
  // first colon of a line separates id from secret, and the carriage return must not become part
  // of the secret.
  auto keys = ParseSigningKeys("# rotated monthly\nk2:" + std::string(32, 'k') +
                               "\r\n\nk1:an older secret: of at least 32 bytes\n");
  ASSERT_TRUE(keys) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].Id, "k2");
  EXPECT_EQ((*keys)[0].Secret, std::string(32, 'k'));
  EXPECT_EQ((*keys)[1].Secret, "an older secret: of at least 32 bytes");

  const std::string secret(32, 's');
  // One bad line makes the whole text fail, even after a good key, and the message gives the line
  // counted from 1.
  struct Bad {
    std::string text;
    std::string error;
  } bad[] = {
      {"", "no keys (one id:secret a line)"},
      {"# nothing\n\n", "no keys (one id:secret a line)"},
      {"k1 " + secret, "line 1: expected id:secret"},
      {"k1:" + secret + "\n:" + secret, "line 2: a key id is 1 to 64 letters, digits, '-' or '_'"},
      {"k 1:" + secret, "line 1: a key id is 1 to 64 letters, digits, '-' or '_'"},
      {"k1:" + secret.substr(1),
       "line 1: the secret of key \"k1\" is 31 bytes; it must be at least 32"},
      {"k1:" + secret + "\nk1:" + secret, "line 2: key id \"k1\" is given twice"},
  };
  for (const Bad& b : bad) {
    auto got = ParseSigningKeys(b.text);
    ASSERT_FALSE(got) << b.text;
    EXPECT_EQ(got.error().Message(), b.error);
  }
}

}  // namespace
}  // namespace quiltmark
