#pragma once
// The engine's generator: limits, an LRU cache of icon models keyed by hash and size, and
// merging of concurrent requests for one key. Safe to share between threads.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/hash.hpp"
#include "engine/model/config.hpp"
#include "engine/model/icon.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

struct GeneratorConfig {
  engine::ColorConfig ColorConfig = DefaultColorConfig();
  int64_t CacheSize = defaults::kCacheSize;
  int64_t MaxComplexity = 0;  // carried for the library; the engine never reads it
  int64_t MaxIconSize = 0;    // 0 (or negative other than -1): defaults::kMaxIconSize; -1: none
};

GeneratorConfig DefaultGeneratorConfig();

// The cost score of the icon a hash gives (48 to 104), from the digits that choose its shapes.
Result<int64_t> ComplexityScore(std::string_view hash);

class Generator {
 public:
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // The icon for a hash at a size; possibly shared with other callers through the cache.
  Result<IconPtr> Generate(const Context& ctx, std::string_view hash, double size);
  // The same for a hash computed by util::ComputeHashDigits, which needs no check.
  Result<IconPtr> Generate(const Context& ctx, const util::HashDigits& digest, double size);
  // ComplexityScore; it reads nothing of the generator.
  Result<int64_t> CalculateComplexity(std::string_view hash) const;

  std::pair<int64_t, int64_t> GetCacheMetrics() const;  // hits, misses
  int64_t GetCacheSize() const;
  int64_t GetCacheCapacity() const;
  void ClearCache();

  const GeneratorConfig& Config() const { return config_; }

 private:
  friend Result<std::unique_ptr<Generator>> NewGeneratorWithConfig(GeneratorConfig config);
  struct CacheState;
  explicit Generator(GeneratorConfig config);
  Status checkSize(double size) const;
  // Generate once the hash and the size have passed their checks.
  Result<IconPtr> generateChecked(const Context& ctx, std::string_view hash, double size);

  GeneratorConfig config_;                                  // colour settings normalised
  std::shared_ptr<const engine::ColorConfig> colorConfig_;  // the same, shared with every icon
  int64_t maxIconSize_ = 0;                                 // <= 0: no limit
  std::unique_ptr<CacheState> cache_;
};

Result<std::unique_ptr<Generator>> NewGeneratorWithConfig(GeneratorConfig config);
Result<std::unique_ptr<Generator>> NewDefaultGenerator();

}  // namespace quiltmark::engine
