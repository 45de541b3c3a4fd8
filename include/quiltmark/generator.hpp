#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark {
namespace engine {
class Generator;
}

// Turns input strings into icons. Keeps a bounded cache of icon models and builds an icon
// once when several threads ask for it at the same time; share one between threads.
class QUILTMARK_API Generator {
 public:
  Generator(Generator&&) noexcept;
  Generator& operator=(Generator&&) noexcept;
  ~Generator();

  // The icon of `input` at `size` pixels. Errors, in the order they are checked:
  // ErrValueTooLarge ("InputLength", over Config::MaxInputLength bytes), ErrInvalidInput
  // (an empty input), ErrInvalidSize (size 0 or less), ErrValueTooLarge ("IconSize", over
  // Config::MaxIconSize), the context's own error once it is cancelled or past its deadline
  // (ErrCanceled, ErrDeadlineExceeded), ErrComplexityLimitExceeded (the hash scores over
  // Config::MaxComplexity), and ErrGenerationFailed wrapping whatever stopped the building. A
  // moved-from generator fails with a plain error that says so.
  Result<Icon> Generate(const Context& ctx, std::string_view input, int64_t size) const;
  std::pair<int64_t, int64_t> GetCacheMetrics() const;  // hits, misses

 private:
  friend Result<Generator> NewGenerator();
  friend Result<Generator> NewGeneratorWithCacheSize(int64_t cacheSize);
  friend Result<Generator> NewGeneratorWithConfig(const Config& config, int64_t cacheSize);
  Generator(std::unique_ptr<engine::Generator> engine, Config config);

  std::unique_ptr<engine::Generator> engine_;
  Config config_;
};

// A generator with DefaultConfig() and a cache of 1,000 icons; ErrGenerationFailed if the
// engine cannot be made.
QUILTMARK_API Result<Generator> NewGenerator();
// The same with a cache of `cacheSize` icons: ErrInvalidInput ("cacheSize") unless positive,
// ErrCacheCreationFailed if the cache cannot be made.
QUILTMARK_API Result<Generator> NewGeneratorWithCacheSize(int64_t cacheSize);
// With `config` too: ErrInvalidInput for the cache size, the error of config.Validate()
// wrapped as "invalid configuration: …" (kind ErrInvalidInput for a bad background colour),
// ErrCacheCreationFailed if the cache cannot be made.
QUILTMARK_API Result<Generator> NewGeneratorWithConfig(const Config& config, int64_t cacheSize);

}  // namespace quiltmark
