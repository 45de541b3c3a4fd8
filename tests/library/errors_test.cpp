/*
 * Pins the messages, typed kinds and causes of the library's errors. The NewErr functions build an
 * Error that pairs a text with a kind holding the details. An error may have a cause, reached with
 * Unwrap(); As() and Is() search that chain for a kind, where Kind() looks at the outermost error
 * alone. Wrap() puts a text in front of a cause and adds no kind of its own.
 */
#include "quiltmark/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quiltmark {
namespace {

TEST(LibraryErrorsTest, MessagesOfEveryKind) {
  struct Case {
    const char* name;
    Error err;
    std::string want;
  };
  // Without a field name the value is left out too, so "hidden" never appears in the text; with
  // one, even an empty value prints as (got: ). The limit is passed before the actual size or
  // score, but the message names the actual one first.
  const std::vector<Case> cases = {
      {"input with field", NewErrInvalidInput("cacheSize", "0", "must be positive"),
       "quiltmark: invalid input for cacheSize: must be positive (got: 0)"},
      {"input without field", NewErrInvalidInput("", "hidden", "bad"),
       "quiltmark: invalid input: bad"},
      {"empty input", NewErrInvalidInput("input", "", "cannot be empty"),
       "quiltmark: invalid input for input: cannot be empty (got: )"},
      {"size", NewErrInvalidSize(-3), "quiltmark: invalid size: must be positive, got -3"},
      {"icon", NewErrInvalidIcon("icon data is nil"), "quiltmark: invalid icon: icon data is nil"},
      {"render", NewErrRenderFailed("PNG", Error("boom")), "quiltmark: PNG rendering failed: boom"},
      {"generation", NewErrGenerationFailed("alice", 64, Error("boom")),
       "quiltmark: generation failed for input \"alice\" (size 64): boom"},
      {"cache", NewErrCacheCreationFailed(-5, Error("boom")),
       "quiltmark: cache creation failed (size -5): boom"},
      {"too large (actual before limit)", NewErrValueTooLarge("IconSize", 4096, 5000),
       "quiltmark: IconSize of 5000 exceeds configured limit of 4096"},
      {"complexity",
       NewErrComplexityLimitExceeded(100, 104, "18727a62524792efc6f1d6c77825901e00bbcc26"),
       "quiltmark: complexity score of 104 exceeds limit of 100 for input hash 18727a6252479..."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Message(), c.want) << c.name;
}

// Inputs over 50 bytes are cut to 47 plus three dots, which makes 50 again; one of exactly 50
// stays whole. The Input field keeps raw bytes, while the message quotes and escapes them.
TEST(LibraryErrorsTest, GenerationFailedShortensAndQuotesTheInput) {
  const std::string fifty(50, 'a');
  // The cut after 47 bytes keeps 46 x's and only the first byte of the two-byte character. The
  // field holds that lone byte, and the message shows it as the escape \xc3.
  std::string cutInChar(46, 'x');
  cutInChar += "\xc3\xa9 and more text after the cut";  // bytes 46-47 form one character
  struct Case {
    const char* name;
    std::string input;
    std::string wantShown;   // the Input field
    std::string wantQuoted;  // as it appears in the message
  };
  const std::vector<Case> cases = {
      {"60 bytes", std::string(60, 'a'), std::string(47, 'a') + "...",
       "\"" + std::string(47, 'a') + "...\""},
      {"exactly 50 bytes", fifty, fifty, "\"" + fifty + "\""},
      {"line break and quote", "a\nb\"c", "a\nb\"c", R"("a\nb\"c")"},
      {"cut inside a character", cutInChar, cutInChar.substr(0, 47) + "...",
       "\"" + std::string(46, 'x') + "\\xc3...\""},
  };
  for (const auto& c : cases) {
    const Error err = NewErrGenerationFailed(c.input, 7, Error("cause"));
    const auto* kind = err.As<ErrGenerationFailed>();
    ASSERT_NE(kind, nullptr) << c.name;
    EXPECT_EQ(kind->Input, c.wantShown) << c.name;
    EXPECT_EQ(kind->Size, 7) << c.name;
    EXPECT_EQ(err.Message(),
              "quiltmark: generation failed for input " + c.wantQuoted + " (size 7): cause")
        << c.name;
  }
}

TEST(LibraryErrorsTest, ComplexityHashShownWholeUpTo16Bytes) {
  const std::string sixteen = "0123456789abcdef";
  EXPECT_EQ(
      NewErrComplexityLimitExceeded(1, 48, sixteen).As<ErrComplexityLimitExceeded>()->InputHash,
      sixteen);
  // One byte more, 17 in all, and the hash shrinks to 13 bytes plus three dots, 16 again.
  const Error err = NewErrComplexityLimitExceeded(1, 48, sixteen + "0");
  const auto* kind = err.As<ErrComplexityLimitExceeded>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->InputHash, "0123456789abc...");
  EXPECT_EQ(kind->Limit, 1);
  EXPECT_EQ(kind->Actual, 48);
}

TEST(LibraryErrorsTest, OnlyTheThreeWrappingKindsHaveACause) {
  // A cause with a cause of its own shows that wrapping keeps the chain whole: first "engine
  // trouble", then "root".
  const Error inner = Wrap("engine trouble", Error("root"));
  const std::vector<Error> wrapping = {NewErrRenderFailed("SVG", inner),
                                       NewErrGenerationFailed("x", 1, inner),
                                       NewErrCacheCreationFailed(1, inner)};
  for (const Error& e : wrapping) {
    ASSERT_NE(e.Unwrap(), nullptr) << e.Message();
    EXPECT_EQ(e.Unwrap()->Message(), "engine trouble: root");
    ASSERT_NE(e.Unwrap()->Unwrap(), nullptr);
    EXPECT_EQ(e.Unwrap()->Unwrap()->Message(), "root");
  }
  // These kinds describe a refusal with nothing beneath it, so Unwrap() gives nullptr and a walk
  // along the causes ends here.
  const std::vector<Error> standalone = {NewErrInvalidInput("f", "v", "r"), NewErrInvalidSize(0),
                                         NewErrInvalidIcon("r"), NewErrValueTooLarge("p", 1, 2),
                                         NewErrComplexityLimitExceeded(1, 2, "h")};
  for (const Error& e : standalone) EXPECT_EQ(e.Unwrap(), nullptr) << e.Message();
}

TEST(LibraryErrorsTest, KindFoundBeneathAPlainWrapper) {
  const Error err =
      Wrap("failed to generate identicon", NewErrValueTooLarge("InputLength", 10, 11));
  // The wrapper itself does not hold this kind; only the search through its causes finds it.
  EXPECT_FALSE(std::holds_alternative<ErrValueTooLarge>(err.Kind()));
  const auto* kind = err.As<ErrValueTooLarge>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->ParameterName, "InputLength");
  EXPECT_EQ(kind->Limit, 10);
  EXPECT_EQ(kind->Actual, 11);
  EXPECT_FALSE(err.Is<ErrInvalidSize>());
}

TEST(ErrorTest, WrapKeepsTheCauseReachable) {
  // Text and kind are given separately here, so nothing ties the 0 in the message to the Size in
  // the struct.
  Error inner("quiltmark: invalid size: must be positive, got 0", ErrInvalidSize{0});
  Error outer = Wrap("failed to generate identicon", inner);
  EXPECT_EQ(outer.Message(),
            "failed to generate identicon: quiltmark: invalid size: must be positive, got 0");
  ASSERT_NE(outer.Unwrap(), nullptr);
  EXPECT_EQ(outer.Unwrap()->Message(), inner.Message());
  ASSERT_NE(outer.As<ErrInvalidSize>(), nullptr);
  EXPECT_EQ(outer.As<ErrInvalidSize>()->Size, 0);
  EXPECT_FALSE(outer.Is<ErrInvalidInput>());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(outer.Kind()));
}

}  // namespace
}  // namespace quiltmark
