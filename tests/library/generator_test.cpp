/*
 * Exercises the public generator from construction to cached results, comparing exact error texts,
 * typed error fields and SVG text. A request first meets the library's own limits on input length,
 * size and complexity score, and only then the engine, which has a size limit of its own and whose
 * repeated results are counted as cache hits. Some requests break two rules at once, so the error
 * reported shows which check runs first. Each test builds its own generators, so cache counts
 * never carry over from one test to another.
 */
#include "quiltmark/generator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/hash.hpp"

namespace quiltmark {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. The generator is moved out of the result to the caller.
Generator makeGenerator(const Config& config = DefaultConfig(), int64_t cacheSize = 100) {
  auto g = NewGeneratorWithConfig(config, cacheSize);
  EXPECT_TRUE(g.has_value()) << g.error().Message();
  return std::move(*g);
}

// A limit of 0 does not mean that nothing is allowed: rows below pass 0 for a limit and still
// expect a size of 64 to get through. A negative limit turns the library's check off.
Config withLimits(int64_t maxIconSize, int64_t maxInputLength, int64_t maxComplexity) {
  Config c = DefaultConfig();
  c.MaxIconSize = maxIconSize;
  c.MaxInputLength = maxInputLength;
  c.MaxComplexity = maxComplexity;
  return c;
}

TEST(LibraryGeneratorTest, RequestsRefusedBeforeTheEngine) {
  struct Case {
    const char* name;
    Config config;
    std::string input;
    int64_t size;
    std::string want;
  };
  // The first two rows break two rules each. Empty input with size -1 must report the input, and
  // 1048577 bytes with size 0 must report the length, so both input checks come before the size
  // check. The last row passes those checks and fails only because its score of 104 is over 100.
  const std::vector<Case> cases = {
      {"empty input before the size", DefaultConfig(), "", -1,
       "quiltmark: invalid input for input: cannot be empty (got: )"},
      {"length before everything", DefaultConfig(), std::string(1048577, 'a'), 0,
       "quiltmark: InputLength of 1048577 exceeds configured limit of 1048576"},
      {"own length limit", withLimits(0, 3, 0), "abcd", 64,
       "quiltmark: InputLength of 4 exceeds configured limit of 3"},
      {"size 0", DefaultConfig(), "alice", 0, "quiltmark: invalid size: must be positive, got 0"},
      {"negative size", DefaultConfig(), "alice", -7,
       "quiltmark: invalid size: must be positive, got -7"},
      {"size above the default limit", DefaultConfig(), "alice", 4097,
       "quiltmark: IconSize of 4097 exceeds configured limit of 4096"},
      {"own size limit", withLimits(100, 0, 0), "alice", 101,
       "quiltmark: IconSize of 101 exceeds configured limit of 100"},
      {"default complexity limit", DefaultConfig(), "user24", 64,
       "quiltmark: complexity score of 104 exceeds limit of 100 for input hash 18727a6252479..."},
  };
  for (const auto& c : cases) {
    const Generator g = makeGenerator(c.config);
    const auto icon = g.Generate(Context::Background(), c.input, c.size);
    // Must be an ASSERT, since the next line reads the error, which exists only when there is no
    // icon.
    ASSERT_FALSE(icon.has_value()) << c.name;
    EXPECT_EQ(icon.error().Message(), c.want) << c.name;
  }
}

TEST(LibraryGeneratorTest, RefusalsCarryTheirKindAndFields) {
  const Generator g = makeGenerator(withLimits(0, 0, 1));
  // Uses a second generator with default limits, so that the length is what gets refused. The size
  // of 0 is invalid too, but the length check comes earlier.
  const auto tooLong =
      makeGenerator().Generate(Context::Background(), std::string(1048577, 'x'), 0);
  ASSERT_FALSE(tooLong.has_value());
  // As gives a null pointer when the error is of another kind, so it is tested before the fields
  // are read.
  const auto* len = tooLong.error().As<ErrValueTooLarge>();
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->ParameterName, "InputLength");
  EXPECT_EQ(len->Limit, 1048576);
  EXPECT_EQ(len->Actual, 1048577);

  // No score is below 48, so a limit of 1 refuses everything, always naming 13 digits.
  for (const char* input : {"alice", "bob", "user24"}) {
    const auto icon = g.Generate(Context::Background(), input, 64);
    ASSERT_FALSE(icon.has_value()) << input;
    const auto* kind = icon.error().As<ErrComplexityLimitExceeded>();
    ASSERT_NE(kind, nullptr) << input;
    EXPECT_EQ(kind->Limit, 1);
    // The range holds for these three inputs; its upper end is the 104 that user24 scores.
    EXPECT_GE(kind->Actual, 48);
    EXPECT_LE(kind->Actual, 104);
    EXPECT_EQ(kind->InputHash, util::ComputeHash(input).substr(0, 13) + "...");
  }
}

TEST(LibraryGeneratorTest, LimitsThatLetRequestsThrough) {
  struct Case {
    const char* name;
    Config config;
    std::string input;
    int64_t size;
  };
  // Limits are inclusive: 1048576 bytes, size 4096 and a score of 104 against a limit of 104 all
  // pass, while the refusal test shows that one byte or one pixel more fails. The rows with -1
  // send values that the default limits would refuse.
  const std::vector<Case> cases = {
      {"input of exactly 1 MiB", DefaultConfig(), std::string(1048576, 'a'), 8},
      {"no input limit", withLimits(0, -1, 0), std::string(1048577, 'a'), 8},
      {"size at the default limit", DefaultConfig(), "alice", 4096},
      {"no size limit", withLimits(-1, 0, 0), "alice", 10000},
      {"complexity 104 allowed", withLimits(0, 0, 104), "user24", 64},
      {"complexity not checked", withLimits(0, 0, -1), "user24", 64},
      {"complexity equal to the limit", withLimits(0, 0, 104), "user24", 1},
  };
  for (const auto& c : cases) {
    // The generator is a temporary that is destroyed at the end of this statement, so the icon
    // must stay usable without it when it is rendered below.
    const auto icon = makeGenerator(c.config).Generate(Context::Background(), c.input, c.size);
    ASSERT_TRUE(icon.has_value()) << c.name << ": " << icon.error().Message();
    const auto svg = icon->ToSVG();
    ASSERT_TRUE(svg.has_value()) << c.name;
    const std::string n = std::to_string(c.size);
    // Calling rfind with position 0 can match only at the start, so a result of 0 means that the
    // text begins with this root element and the requested width.
    EXPECT_EQ(svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n + "\"", 0), 0u)
        << c.name;
  }
}

TEST(LibraryGeneratorTest, OtherNegativeSizeLimitsMeetTheEngineLimit) {
  // The library reads every negative limit as none; the engine only -1, so -2 means 4096 there.
  const Generator g = makeGenerator(withLimits(-2, 0, 0));
  // With -2 the library's size check lets 10000 through, so the refusal comes from the engine and
  // arrives wrapped in the library's error.
  const auto icon = g.Generate(Context::Background(), "alice", 10000);
  ASSERT_FALSE(icon.has_value());
  EXPECT_EQ(icon.error().Message(),
            "quiltmark: generation failed for input \"alice\" (size 10000): quiltmark: engine: "
            "generation failed: icon size 10000 exceeds maximum allowed size 4096");
  const auto* kind = icon.error().As<ErrGenerationFailed>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Input, "alice");
  EXPECT_EQ(kind->Size, 10000);
  // The outer message is the library's prefix followed by the message of the wrapped error, which
  // must still be reachable by itself.
  ASSERT_NE(icon.error().Unwrap(), nullptr);
  EXPECT_EQ(
      icon.error().Unwrap()->Message(),
      "quiltmark: engine: generation failed: icon size 10000 exceeds maximum allowed size 4096");
  EXPECT_TRUE(g.Generate(Context::Background(), "alice", 4096).has_value());
}

TEST(LibraryGeneratorTest, CancelledContextReportsItsOwnError) {
  const Generator g = makeGenerator();
  const Context ctx = Context::WithCancel();
  // Cancelling before the call makes the outcome independent of timing.
  ctx.Cancel();
  const auto icon = g.Generate(ctx, "alice", 64);
  ASSERT_FALSE(icon.has_value());
  EXPECT_EQ(icon.error().Message(), "context canceled");
  EXPECT_TRUE(std::holds_alternative<ErrCanceled>(icon.error().Kind()));  // not wrapped
  // The pair holds hits and then misses. Both stay 0, so a cancelled request does not count as a
  // miss.
  EXPECT_EQ(g.GetCacheMetrics(), (std::pair<int64_t, int64_t>{0, 0}));

  // The input checks still come first.
  const auto bad = g.Generate(ctx, "", 64);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Is<ErrInvalidInput>());
}

TEST(LibraryGeneratorTest, ConstructorErrors) {
  Config invalid = DefaultConfig();
  // The accepted range is 0.0 to 1.0, so 2 makes this configuration fail once the cache size has
  // been accepted.
  invalid.ColorSaturation = 2;
  struct Case {
    const char* name;
    // Holding a function delays the construction until the loop, where a failure can be reported
    // with the name of its case.
    std::function<Result<Generator>()> make;
    std::string want;
  };
  // The same invalid configuration is used with cache sizes 0 and 1. Size 0 reports cacheSize and
  // size 1 reports the saturation, which proves that the cache size is checked first.
  const std::vector<Case> cases = {
      {"cache size 0", [] { return NewGeneratorWithCacheSize(0); },
       "quiltmark: invalid input for cacheSize: must be positive (got: 0)"},
      {"cache size -3", [] { return NewGeneratorWithCacheSize(-3); },
       "quiltmark: invalid input for cacheSize: must be positive (got: -3)"},
      {"cache size before configuration", [&] { return NewGeneratorWithConfig(invalid, 0); },
       "quiltmark: invalid input for cacheSize: must be positive (got: 0)"},
      {"configuration", [&] { return NewGeneratorWithConfig(invalid, 1); },
       "invalid configuration: color saturation must be between 0.0 and 1.0, got 2.000000"},
  };
  for (const auto& c : cases) {
    const auto g = c.make();
    ASSERT_FALSE(g.has_value()) << c.name;
    EXPECT_EQ(g.error().Message(), c.want) << c.name;
  }
  const auto cacheErr = NewGeneratorWithCacheSize(0);
  const auto* kind = cacheErr.error().As<ErrInvalidInput>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Field, "cacheSize");
  EXPECT_EQ(kind->Value, "0");
  EXPECT_EQ(kind->Reason, "must be positive");
}

TEST(LibraryGeneratorTest, SameSvgFromEveryGeneratorWithEqualConfiguration) {
  Config bg = DefaultConfig();
  bg.BackgroundColor = "#fff";
  auto a = NewGenerator();
  // Cache sizes differ on purpose between a, b and c: they may affect speed, but must never affect
  // the SVG.
  auto b = NewGeneratorWithCacheSize(1);
  ASSERT_TRUE(a.has_value() && b.has_value());
  const Generator c = makeGenerator(DefaultConfig(), 7);
  const Generator withBackground = makeGenerator(bg);

  for (const char* input : {"alice", "bob@example.com", "  spaces  "}) {
    const auto svgA = a->Generate(Context::Background(), input, 64)->ToSVG();
    ASSERT_TRUE(svgA.has_value());
    // This repeats a request that the same generator has just served, so it compares a cached
    // result with the first one.
    EXPECT_EQ(*a->Generate(Context::Background(), input, 64)->ToSVG(), *svgA) << input;
    EXPECT_EQ(*b->Generate(Context::Background(), input, 64)->ToSVG(), *svgA) << input;
    EXPECT_EQ(*c.Generate(Context::Background(), input, 64)->ToSVG(), *svgA) << input;
    const auto other = withBackground.Generate(Context::Background(), input, 64)->ToSVG();
    EXPECT_NE(*other, *svgA) << input;
    // The short form #fff must appear in the SVG as #ffffff.
    EXPECT_NE(
        other->find("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\" opacity=\"1.00\"/>"),
        std::string::npos);
  }
  // The hash is what counts: inputs differing in case give different icons.
  EXPECT_NE(*a->Generate(Context::Background(), "Alice", 64)->ToSVG(),
            *a->Generate(Context::Background(), "alice", 64)->ToSVG());
}

TEST(LibraryGeneratorTest, RepeatedRequestsComeFromTheCache) {
  const Generator g = makeGenerator();
  ASSERT_TRUE(g.Generate(Context::Background(), "alice", 64).has_value());
  EXPECT_EQ(g.GetCacheMetrics(), (std::pair<int64_t, int64_t>{0, 1}));
  ASSERT_TRUE(g.Generate(Context::Background(), "alice", 64).has_value());
  // Same input at another size is a second miss, so the size is part of what identifies a cached
  // icon. The three requests therefore count as miss, hit, miss, giving {1, 2}.
  ASSERT_TRUE(g.Generate(Context::Background(), "alice", 32).has_value());
  EXPECT_EQ(g.GetCacheMetrics(), (std::pair<int64_t, int64_t>{1, 2}));
  // A refused request never reaches the engine.
  ASSERT_FALSE(g.Generate(Context::Background(), "user24", 64).has_value());
  EXPECT_EQ(g.GetCacheMetrics(), (std::pair<int64_t, int64_t>{1, 2}));
}

}  // namespace
}  // namespace quiltmark
