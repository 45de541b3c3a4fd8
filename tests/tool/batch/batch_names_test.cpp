/*
 * Checks how input values become output file names: cleaning a value, keeping apart values that
 * clean to the same name, and parsing the naming mode. A FileNamer remembers the names it has
 * handed out, so the order of NameFor calls within a test matters: the first value takes the plain
 * name and later rivals add leading digits of their digest. Expected digits come from
 * util::ComputeHash, except where a test passes in its own digest function.
 */
#include "tool/batch/batch_names.hpp"

#include <gtest/gtest.h>

#include "base/hash.hpp"

namespace quiltmark::cli {
namespace {

TEST(SanitizeFilenameTest, ReplacesRunsAndCutsTo200Bytes) {
  struct Case {
    std::string value, want;
  };
  // The cut applies to the cleaned text, not the input: 250 spaces shrink to one "_", while 199
  // letters and "@" grow to 203 bytes and lose the last three. The underscores around "at" do not
  // merge with neighbouring runs, so " @ " becomes "_", "_at_", "_".
  const std::vector<Case> cases = {
      {"John Smith", "John_Smith"},
      {"jane.doe@example.com", "jane.doe_at_example.com"},
      {"@", "_at_"},
      {"a b", "a_b"},
      {"a/b", "a_b"},
      {"a / \\ b", "a_b"},  // one run, one "_"
      {"keep_these.-09AZaz", "keep_these.-09AZaz"},
      {"Ünïcödé", "_n_c_d_"},
      {"\xe5\xbc\xa0\xe4\xbc\x9f", "_"},  // only non-ASCII letters
      {"\xf0\x9f\x98\x80 \xf0\x9f\x98\x80", "_"},
      {"bad\xff\xfe utf8", "bad_utf8"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {" @ ", "__at__"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "@", std::string(199, 'x') + "_"},  // cut inside "_at_"
      {std::string(250, ' '), "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeFilename(c.value), c.want) << c.value;
}

TEST(SanitizeFilenameTest, LongRunsDoNotExhaustTheStack) {
  // One run of 65,536 replaceable bytes; a matcher that recursed for each byte would need stack in
  // proportion.
  const std::string value(64 * 1024, '\xe4');
  EXPECT_EQ(sanitizeFilename(value), "_");
}

TEST(FileNamerTest, FirstValueKeepsThePlainNameLaterOnesGetTheirHash) {
  FileNamer namer(".svg");
  const std::string hashB = util::ComputeHash("a/b");
  const std::string hashC = util::ComputeHash("a:b");

  EXPECT_EQ(namer.NameFor("a b").file, "a_b.svg");
  EXPECT_FALSE(namer.NameFor("a b").renamed);

  const auto second = namer.NameFor("a/b");
  EXPECT_EQ(second.file, "a_b-" + hashB.substr(0, 8) + ".svg");
  EXPECT_TRUE(second.renamed);
  EXPECT_EQ(namer.NameFor("a:b").file, "a_b-" + hashC.substr(0, 8) + ".svg");

  // Repeats of a value land on the file it was given, and are not reported again.
  EXPECT_EQ(namer.NameFor("a b").file, "a_b.svg");
  const auto again = namer.NameFor("a/b");
  EXPECT_EQ(again.file, second.file);
  EXPECT_FALSE(again.renamed);
}

TEST(FileNamerTest, TakesMoreDigitsWhenTheShortNameIsTakenToo) {
  FileNamer namer(".png");
  const std::string hashB = util::ComputeHash("a/b");
  // A value whose plain name is exactly the name "a/b" would get first.
  const std::string squatter = "a_b-" + hashB.substr(0, 8);
  EXPECT_EQ(namer.NameFor("a b").file, "a_b.png");
  // The squatter has only characters that survive cleaning, so it takes the eight-digit name as
  // its own plain name and "a/b" must go on to nine digits.
  EXPECT_EQ(namer.NameFor(squatter).file, squatter + ".png");
  EXPECT_EQ(namer.NameFor("a/b").file, "a_b-" + hashB.substr(0, 9) + ".png");
}

TEST(FileNamerTest, AValueShapedLikeAHashedNameStillGetsItsOwnFile) {
  FileNamer namer(".svg");
  const std::string hashB = util::ComputeHash("a/b");
  namer.NameFor("a b");
  const std::string taken = namer.NameFor("a/b").file;
  // Dropping the four bytes of ".svg" leaves a value that cleans to itself, so its plain name is
  // already in use.
  const std::string lookalike = taken.substr(0, taken.size() - 4);
  const auto named = namer.NameFor(lookalike);
  EXPECT_NE(named.file, taken);
  EXPECT_TRUE(named.renamed);
  EXPECT_EQ(named.file, lookalike + "-" + util::ComputeHash(lookalike).substr(0, 8) + ".svg");
}

// Digests whose first 64 bits are the same for every value, the rest SHA-1's.
std::string sharedPrefixDigest(std::string_view value) {
  // Sixteen hex digits are 64 bits. The tail still differs between values, so a namer comparing
  // only the first 64 bits would take "a:b" for a repeat of "a/b".
  return "0123456789abcdef" + util::ComputeHash(value).substr(16);
}

TEST(FileNamerTest, ValuesWhoseDigestsShareTheirFirst64BitsStillGetFilesOfTheirOwn) {
  FileNamer namer(".svg", NameBy::Value, sharedPrefixDigest);
  EXPECT_EQ(namer.NameFor("a b").file, "a_b.svg");
  const auto second = namer.NameFor("a/b");
  EXPECT_EQ(second.file, "a_b-01234567.svg");
  EXPECT_TRUE(second.renamed);
  EXPECT_FALSE(second.repeat);
  EXPECT_EQ(namer.NameFor("a:b").file, "a_b-012345678.svg");
  // Each value comes back to its own file.
  for (const auto& [value, file] : {std::pair{"a b", "a_b.svg"}, {"a/b", "a_b-01234567.svg"}}) {
    const auto again = namer.NameFor(value);
    EXPECT_EQ(again.file, file);
    EXPECT_TRUE(again.repeat);
  }
}

TEST(FileNamerTest, ByHashEveryValueIsNamedByItsWholeDigest) {
  FileNamer namer(".png", NameBy::Hash);
  // Values that collide by value, one with no Latin letter, one shaped like a hashed name.
  const std::string values[] = {"a b", "a/b", "\xe5\xbc\xa0", "a_b-" + util::ComputeHash("a/b"),
                                "a b"};
  // Only the final "a b" has been seen before.
  const bool repeats[] = {false, false, false, false, true};
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    const auto name = namer.NameFor(values[i]);
    EXPECT_EQ(name.file, util::ComputeHash(values[i]) + ".png");
    // The digest is the regular name in this mode, so using it does not count as a rename.
    EXPECT_FALSE(name.renamed);
    EXPECT_EQ(name.repeat, repeats[i]);
  }
}

TEST(NameByTest, TakesValueOrHashOnly) {
  EXPECT_EQ(ParseNameBy("value"), NameBy::Value);
  EXPECT_EQ(ParseNameBy("hash"), NameBy::Hash);
  for (const std::string bad : {"Hash", "sha1", " hash", ""}) {
    const auto by = ParseNameBy(bad);
    ASSERT_FALSE(by) << bad;
    EXPECT_EQ(by.error().Message(),
              "invalid --name-by \"" + bad + "\": expected \"value\" or \"hash\"");
  }
}

}  // namespace
}  // namespace quiltmark::cli
