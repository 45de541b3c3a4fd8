#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark {
namespace engine {
class Generator;
}

// Turns input strings into icons. Keeps a bounded cache of icon models and builds an icon
// once when several threads ask for it at the same time; share one between threads.
class Generator {
 public:
  Generator(Generator&&) noexcept;
  Generator& operator=(Generator&&) noexcept;
  ~Generator();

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

Result<Generator> NewGenerator();
Result<Generator> NewGeneratorWithCacheSize(int64_t cacheSize);
Result<Generator> NewGeneratorWithConfig(const Config& config, int64_t cacheSize);

}  // namespace quiltmark
