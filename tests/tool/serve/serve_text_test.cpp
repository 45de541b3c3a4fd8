// Percent-decoding, target and query splitting, transfer codings, entity-tag matching, Accept
// fields and markup escaping.
#include "tool/serve/serve_text.hpp"

#include <gtest/gtest.h>

namespace quiltmark::cli {
namespace {

// Both modes share one rule: a percent sign must be followed by two hex digits, of either case, or
// the whole text is refused rather than copied through. Decoding yields raw bytes, so "%00" gives
// a string of length one holding a NUL, not an empty string.
TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  struct Case {
    std::string text;
    bool query;
    std::optional<std::string> want;  // no value: refused
  };
  // The pair "a+b" and "%2B" in query mode fixes the order of work: only a plus in the raw text
  // becomes a blank. Decoding first and replacing pluses afterwards would turn "%2B" into a blank
  // too.
  const std::vector<Case> cases = {
      {"alice%40example.com", false, "alice@example.com"},
      {"a%2Fb%2e", false, "a/b."},
      {"%C3%A9t%c3%a9", false, "\xc3\xa9t\xc3\xa9"},
      {"a+b", false, "a+b"},  // '+' is a blank only in a query
      {"a+b", true, "a b"},
      {"%2B", true, "+"},
      {"%00", false, std::string(1, '\0')},
      {"", false, ""},
      {"%", false, std::nullopt},
      {"%4", false, std::nullopt},
      {"ab%", true, std::nullopt},
      {"%zz", false, std::nullopt},
      {"%g0", false, std::nullopt},
      {"%0g", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = PercentDecode(c.text, c.query);
    if (c.want) {
      // This must be an ASSERT, since the next line dereferences the result; a failure leaves the
      // test, and the remaining cases do not run.
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Message(), "invalid percent-encoding");
    }
  }
}

TEST(SplitTarget, ReadsTheOriginAndAbsoluteFormsOnly) {
  struct Case {
    std::string target;
    std::optional<std::string> path;  // none: no form the server reads
    std::string query;
  };
  const std::vector<Case> cases = {
      {"/v1/a.svg", "/v1/a.svg", ""},
      {"/v1/a.svg?size=64&x", "/v1/a.svg", "size=64&x"},
      {"/v1/a?b?c", "/v1/a", "b?c"},
      {"/?", "/", ""},
      {"/v1/a?x=http://h/metrics", "/v1/a", "x=http://h/metrics"},
      {"http://example.com:8080/v1/a.png?size=2", "/v1/a.png", "size=2"},
      {"HTTPS://example.com/metrics", "/metrics", ""},
      {"http://example.com", "/", ""},
      {"http://example.com?x=1", "/", "x=1"},
      // A path found inside something else would get around a proxy that filters on paths.
      {"x?y=z://h/metrics", std::nullopt, ""},
      {"v1/a.svg", std::nullopt, ""},
      {"ftp://h/metrics", std::nullopt, ""},
      {"http:/h/metrics", std::nullopt, ""},
      {"http:///metrics", std::nullopt, ""},
      {"http://", std::nullopt, ""},
      {"*", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"/v1/a.svg#x", std::nullopt, ""},
      {"http://h#x/metrics", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto p = SplitTarget(c.target);
    // Comparing presence catches a wrong acceptance as well as a wrong refusal, and it guarantees
    // that c.path holds a value wherever it is dereferenced below.
    ASSERT_EQ(p.has_value(), c.path.has_value()) << c.target;
    // A refused target has no parts to compare, so the query column of those rows is never read.
    if (!p) continue;
    EXPECT_EQ(p->path, *c.path) << c.target;
    EXPECT_EQ(p->query, c.query) << c.target;
  }
}

// Empty pieces, from "&&" or a trailing "&", give no pair, while a name without "=" gives a pair
// with an empty value. Blanks for pluses apply to names and values alike.
TEST(ParseQuery, GivesDecodedPairsInOrder) {
  auto params = ParseQuery("size=64&&bg-color=%23fff&hue-restrictions=0,120&padding&a+b=c+d&");
  ASSERT_TRUE(params);
  std::vector<std::pair<std::string, std::string>> got;
  // Copying into plain pairs lets one comparison check count, order and content together.
  for (const auto& p : *params) got.emplace_back(p.name, p.value);
  const std::vector<std::pair<std::string, std::string>> want = {{"size", "64"},
                                                                 {"bg-color", "#fff"},
                                                                 {"hue-restrictions", "0,120"},
                                                                 {"padding", ""},
                                                                 {"a b", "c d"}};
  EXPECT_EQ(got, want);
  // One broken escape refuses the whole query, whether it stands in a value, as here, or in a
  // name, as on the next line.
  EXPECT_FALSE(ParseQuery("size=6%4"));
  EXPECT_FALSE(ParseQuery("si%ze=64"));
}

// Several fields are read as one list, so "gzip" and "chunked" in two fields give the same result
// as "gzip, chunked" in one. Chunked is accepted once, alone and without parameters; a well-formed
// list naming another coding is NotImplemented, and a broken or empty one is Malformed.
TEST(ReadTransferCodings, KnowsChunkedAloneAndRefusesWhatIsNoList) {
  using Verdict = TransferCodings::Verdict;
  struct Case {
    std::vector<std::string_view> fields;
    Verdict verdict;
    // The first coding that is not chunked, without its parameters: "x;q=1 ; ..." reports just
    // "x". It stays empty for the other two verdicts.
    std::string_view unknown;
  };
  const std::vector<Case> cases = {
      {{"chunked"}, Verdict::Chunked, ""},
      {{"Chunked"}, Verdict::Chunked, ""},
      {{" , chunked ,"}, Verdict::Chunked, ""},
      {{"identity"}, Verdict::NotImplemented, "identity"},
      {{"bogus"}, Verdict::NotImplemented, "bogus"},
      {{"gzip, chunked"}, Verdict::NotImplemented, "gzip"},
      {{"chunked, gzip"}, Verdict::NotImplemented, "gzip"},
      {{"gzip", "chunked"}, Verdict::NotImplemented, "gzip"},
      {{"x;q=1 ; name=\"a \\\" b\", chunked"}, Verdict::NotImplemented, "x"},
      {{""}, Verdict::Malformed, ""},
      {{" , "}, Verdict::Malformed, ""},
      {{"chunked, chunked"}, Verdict::Malformed, ""},
      {{"chunked", "chunked"}, Verdict::Malformed, ""},
      {{"chunked;a=b"}, Verdict::Malformed, ""},
      {{"chunked identity"}, Verdict::Malformed, ""},
      {{"gzip;"}, Verdict::Malformed, ""},
      {{"gzip;q"}, Verdict::Malformed, ""},
      {{"gzip;q="}, Verdict::Malformed, ""},
      {{"gzip;q=\"open"}, Verdict::Malformed, ""},
      {{"chunked\x01"}, Verdict::Malformed, ""},
      {{"\"chunked\""}, Verdict::Malformed, ""},
  };
  for (const auto& c : cases) {
    const TransferCodings read = ReadTransferCodings(c.fields);
    // A vector has no stream operator of its own, so the fields are turned into text for the
    // failure message.
    const std::string name = ::testing::PrintToString(c.fields);
    EXPECT_EQ(read.verdict, c.verdict) << name;
    EXPECT_EQ(read.unknown, c.unknown) << name;
  }
}

// Weak comparison ignores a "W/" prefix and then needs the whole quoted tag to be equal, so
// neither the shorter "ab" nor the longer "abcd" matches. The quotes are part of the tag, which is
// why a bare abc fails, and "*" matches whatever the tag is.
TEST(IfNoneMatch, UsesTheWeakComparison) {
  const std::string tag = "\"abc\"";
  struct Case {
    std::string field;
    bool match;
  };
  const std::vector<Case> cases = {
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"*", true},
      {"\"x\", \"abc\"", true},
      {"\"x\",W/\"abc\"", true},
      {" \"x\" , \"y\" ", false},
      {"\"ab\"", false},
      {"\"abcd\"", false},
      {"abc", false},
      {"\"abc", false},
      {"", false},
      {"junk, \"abc\"", true},  // an element that is not a tag is skipped
  };
  for (const auto& c : cases) EXPECT_EQ(IfNoneMatchMatches(c.field, tag), c.match) << c.field;
}

// A missing quality counts as acceptance. A given one may not exceed 1 and has at most three
// decimals, so 0.001 still accepts while 0.0001 is malformed. The quality is found behind other
// parameters, as in "level=1;q=0.3", but not inside a quoted value.
TEST(AcceptsWebP, OnlyAnExplicitImageWebpAboveZeroCounts) {
  struct Case {
    std::string field;
    bool webp;
  };
  const std::vector<Case> cases = {
      {"image/webp", true},
      {"IMAGE/WebP", true},
      {"image/webp;q=0", false},
      {"image/webp; q=0.000", false},
      {"image/webp;q=0.001", true},
      {"image/webp ;Q=1.0", true},
      {"image/webp;q=1.000", true},
      // What browsers send for images: Chrome, Firefox, and a Safari older than WebP.
      {"image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8", true},
      {"image/avif,image/webp,*/*", true},
      {"image/png,image/svg+xml,image/*;q=0.8,video/*;q=0.8,*/*;q=0.5", false},
      {"", false},
      // A wildcard says nothing of WebP.
      {"image/*", false},
      {"*/*", false},
      {"text/html, image/webp;q=0.5, */*;q=0.1", true},
      {"image/webp;q=0, */*", false},
      {"image/webp;q=0, image/webp;q=0.2", true},  // the highest counts
      {"image/webp;level=1;q=0.3", true},
      // Malformed qualities count as none.
      {"image/webp;q=", false},
      {"image/webp;q=abc", false},
      {"image/webp;q=1.5", false},
      {"image/webp;q=0.0001", false},
      {"image/webp;q=-1", false},
      {"image/webpx", false},
      {"image/web", false},
      {"image/webp/x", false},
      // A comma or semicolon inside a quoted parameter separates nothing.
      {"text/html;x=\"a,image/webp\"", false},
      {"text/html;x=\"a\\\"\", image/webp", true},  // an escaped quote ends nothing
      {"image/webp;x=\"a;q=0\"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsWebP(c.field), c.webp) << c.field;
}

// A coding's own entry outranks "*": in "br;q=0, *" the star cannot bring brotli back, so gzip
// wins, while in "gzip;q=0.5, *;q=0.7" brotli takes 0.7 from the star and beats gzip.
TEST(PreferredCoding, FollowsTheClientsQualitiesAmongOurCodings) {
  using C = ContentCoding;
  struct Case {
    std::string field;
    ContentCoding coding;
  };
  const std::vector<Case> cases = {
      {"", C::Identity},
      {"gzip", C::Gzip},
      {"GZip", C::Gzip},
      {"x-gzip", C::Gzip},
      {"br", C::Brotli},
      // What browsers send: both, without qualities; a tie goes to the smaller coding.
      {"gzip, deflate, br", C::Brotli},
      {"gzip, deflate, br, zstd", C::Brotli},
      {"br;q=0.5, gzip;q=0.8", C::Gzip},
      {"br;q=0.8, gzip;q=0.5", C::Brotli},
      {"gzip;q=0.001", C::Gzip},
      // q=0 refuses, however it is spelled.
      {"br;q=0, gzip", C::Gzip},
      {"br;q=0.000, gzip;q=0", C::Identity},
      {"br; Q=0", C::Identity},
      // Identity listed above the others wins; a tie does not go to it.
      {"identity, gzip;q=0.5", C::Identity},
      {"identity;q=0.5, gzip;q=0.5", C::Gzip},
      {"identity;q=0", C::Identity},  // nothing else listed: identity still answers
      // "*" stands for the codings not named.
      {"*", C::Brotli},
      {"br;q=0, *", C::Gzip},
      {"*;q=0", C::Identity},
      {"gzip;q=0.5, *;q=0.7", C::Brotli},
      // Codings we do not have, and junk, are passed over.
      {"deflate, zstd, compress", C::Identity},
      {"bro, gzipx", C::Identity},
      {",, ;q=1, gzip", C::Gzip},
      // A malformed quality refuses; the highest of repeated listings counts.
      {"br;q=2, gzip;q=abc", C::Identity},
      {"br;q=, gzip", C::Gzip},
      {"gzip;q=0, gzip;q=0.3", C::Gzip},
  };
  for (const auto& c : cases) EXPECT_EQ(PreferredCoding(c.field), c.coding) << c.field;
}

// PreferredCoding answers Identity even when the client refuses it, so that case has to be told
// apart here. The answer concerns identity alone: "br, identity;q=0" is true although brotli
// remains usable.
TEST(IdentityRefused, OnlyByItsNameOrByStarWithoutIt) {
  // An entry naming identity overrides "*" even when it comes later, so "*;q=0, identity;q=0.1"
  // does not refuse it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"br", false},
      {"br, identity;q=0", true},
      {"br, IDENTITY; q=0.000", true},
      {"br, *;q=0", true},
      {"br, *;q=0, identity;q=0.1", false},
      {"br, identity;q=0.5", false},
      {"br;q=0", false},
  };
  for (const auto& [field, refused] : cases) EXPECT_EQ(IdentityRefused(field), refused) << field;
}

// The characters become JSON escapes, not HTML entities, so a JSON parser still reads the original
// string. Quotes, braces and the slash stay as they are.
TEST(EscapeMarkup, LeavesNoMarkupCharacter) {
  EXPECT_EQ(EscapeMarkup(R"({"error":"<script>a&b</script>"})"),
            R"({"error":"\u003cscript\u003ea\u0026b\u003c/script\u003e"})");
}

}  // namespace
}  // namespace quiltmark::cli
