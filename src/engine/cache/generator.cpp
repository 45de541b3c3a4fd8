#include "engine/cache/generator.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/hash.hpp"
#include "base/strfmt.hpp"
#include "engine/cache/cache.hpp"
#include "engine/cache/lru_cache.hpp"
#include "engine/cache/rwlock.hpp"
#include "engine/cache/singleflight.hpp"
#include "engine/model/failure.hpp"
#include "engine/model/pipeline.hpp"
#include "engine/model/shapes.hpp"

namespace quiltmark::engine {
namespace {

// Truncates toward zero; sizes beyond the integer range count as the largest integer.
int64_t truncateSize(double size) {
  if (size >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(size);
}

// Table look-ups rather than a switch: the digits are random, and a switch on them is a
// mispredicted jump.
constexpr int64_t kOuterScores[4] = {3, 3, 4, 5};
constexpr int64_t kCenterScores[14] = {5, 3, 4, 8, 5, 7, 6, 3, 11, 8, 9, 3, 8, 5};

int64_t getOuterShapeComplexity(int64_t digit) {
  const int64_t i = OuterShapeNumber(digit);
  if (i < 0) return 1;
  return kOuterScores[i];
}

int64_t getCenterShapeComplexity(int64_t digit) {
  const int64_t i = CenterShapeNumber(digit);
  if (i < 0) return 1;
  return kCenterScores[i];
}

}  // namespace

// Each part that threads write on every request sits on its own cache line, so that taking
// the lock or counting a miss does not evict what the other threads only read.
struct Generator::CacheState {
  alignas(64) RWLock mu;  // shared for gets, exclusive for adds
  alignas(64) std::unique_ptr<LRUCache<IconPtr>> cache;
  alignas(64) CacheMetrics metrics;
  SingleFlight<Result<IconPtr>> sf;
};

GeneratorConfig DefaultGeneratorConfig() {
  return GeneratorConfig{};
}

Generator::Generator(GeneratorConfig config) : config_(std::move(config)) {}
Generator::~Generator() = default;

Result<std::unique_ptr<Generator>> NewGeneratorWithConfig(GeneratorConfig config) {
  if (config.CacheSize <= 0) {
    return Fail(
        Failure("cache initialization", "invalid cache size: " + std::to_string(config.CacheSize)));
  }
  config.ColorConfig.Normalize();
  int64_t maxIconSize = defaults::kMaxIconSize;
  if (config.MaxIconSize > 0 || config.MaxIconSize == -1) maxIconSize = config.MaxIconSize;

  auto cache = LRUCache<IconPtr>::New(config.CacheSize);
  if (!cache) return Fail(Failure("cache initialization", "", cache.error()));

  std::unique_ptr<Generator> g(new Generator(std::move(config)));
  g->colorConfig_ = std::make_shared<const engine::ColorConfig>(g->config_.ColorConfig);
  g->maxIconSize_ = maxIconSize;
  g->cache_ = std::make_unique<Generator::CacheState>();
  g->cache_->cache = std::move(*cache);
  return g;
}

Result<std::unique_ptr<Generator>> NewDefaultGenerator() {
  auto g = NewGeneratorWithConfig(DefaultGeneratorConfig());
  if (!g) return Fail(Failure("default generator creation", "", g.error()));
  return g;
}

Result<IconPtr> Generator::Generate(const Context& ctx, std::string_view hash, double size) {
  if (hash.empty()) return Fail(Failure("generation", "hash cannot be empty"));
  if (auto st = checkSize(size); !st) return Fail(std::move(st.error()));
  if (!util::IsValidHash(hash)) {
    return Fail(Failure("generation", "invalid hash format: " + std::string(hash)));
  }
  return generateChecked(ctx, hash, size);
}

Result<IconPtr> Generator::Generate(const Context& ctx, const util::HashDigits& digest,
                                    double size) {
  if (auto st = checkSize(size); !st) return Fail(std::move(st.error()));
  return generateChecked(ctx, digest.view(), size);
}

namespace {

// The failures of the checks below, built out of line: their message building would otherwise
// give the checks, which every request passes, a large stack frame to set up.
[[gnu::noinline]] Status invalidSize(double size) {
  return Fail(Failure("generation", "invalid size: " + util::FormatFixed(size)));
}

[[gnu::noinline]] Status sizeTooLarge(int64_t whole, int64_t maxIconSize) {
  return Fail(Failure("generation", "icon size " + std::to_string(whole) +
                                        " exceeds maximum allowed size " +
                                        std::to_string(maxIconSize)));
}

}  // namespace

Status Generator::checkSize(double size) const {
  // NaN would pass every comparison below unnoticed, and infinity has no integer size; both are
  // refused with the non-positive sizes.
  if (size <= 0 || !std::isfinite(size)) return invalidSize(size);
  if (maxIconSize_ > 0) {
    const int64_t whole = truncateSize(size);
    if (whole > maxIconSize_) return sizeTooLarge(whole, maxIconSize_);
  }
  return {};
}

Result<IconPtr> Generator::generateChecked(const Context& ctx, std::string_view hash, double size) {
  if (auto err = ctx.Err()) return Fail(std::move(*err));

  const CacheKey keyBuf(hash, size);
  const std::string_view key = keyBuf.view();
  const LRUCache<IconPtr>::Key hashedKey(key);  // hashed once, outside every lock
  CacheState& st = *cache_;
  // A look-up under the shared lock; a found icon counts as a hit.
  auto fromCache = [&]() -> std::optional<IconPtr> {
    std::optional<IconPtr> cached;
    {
      std::shared_lock lock(st.mu);
      cached = st.cache->Get(hashedKey);
    }
    if (cached) st.metrics.recordHit();
    return cached;
  };
  if (auto cached = fromCache()) return std::move(*cached);

  return st.sf.Do(key, hashedKey.hash, [&]() -> Result<IconPtr> {
    // Another build of this key may have finished since the first look.
    if (auto cached = fromCache()) return std::move(*cached);
    auto icon = generateIcon(ctx, colorConfig_, hash, size);
    if (!icon) return icon;
    std::optional<IconPtr> evicted;
    {
      std::unique_lock lock(st.mu);
      evicted = st.cache->Add(key, hashedKey.hash, *icon);
    }
    evicted.reset();  // an icon is released outside the lock
    st.metrics.recordMiss();
    return icon;
  });
}

namespace {

// The score through the digit reader, which says what is wrong with a digit that is not one.
[[gnu::noinline]] Result<int64_t> complexityThroughReader(std::string_view hash) {
  auto side = util::ParseHex(hash, 2, 1);
  if (!side) return Fail(Wrap("failed to parse side shape index", side.error()));
  auto corner = util::ParseHex(hash, 4, 1);
  if (!corner) return Fail(Wrap("failed to parse corner shape index", corner.error()));
  auto center = util::ParseHex(hash, 1, 1);
  if (!center) return Fail(Wrap("failed to parse center shape index", center.error()));
  return 8 * getOuterShapeComplexity(*side) + 4 * getOuterShapeComplexity(*corner) +
         4 * getCenterShapeComplexity(*center);
}

}  // namespace

Result<int64_t> Generator::CalculateComplexity(std::string_view hash) const {
  return ComplexityScore(hash);
}

Result<int64_t> ComplexityScore(std::string_view hash) {
  // The digits of a usable hash are read in place.
  if (hash.size() > 4) {
    const int side = util::HexDigitValue(hash[2]);
    const int corner = util::HexDigitValue(hash[4]);
    const int center = util::HexDigitValue(hash[1]);
    if ((side | corner | center) >= 0) {  // digits, so every remainder is a catalogue entry
      const auto digit = [](int d) { return static_cast<unsigned>(d); };
      return 8 * kOuterScores[digit(side) % 4] + 4 * kOuterScores[digit(corner) % 4] +
             4 * kCenterScores[digit(center) % 14];
    }
  }
  return complexityThroughReader(hash);
}

std::pair<int64_t, int64_t> Generator::GetCacheMetrics() const {
  return {cache_->metrics.GetHits(), cache_->metrics.GetMisses()};
}

int64_t Generator::GetCacheSize() const {
  std::shared_lock lock(cache_->mu);
  return static_cast<int64_t>(cache_->cache->Len());
}

int64_t Generator::GetCacheCapacity() const {
  return static_cast<int64_t>(cache_->cache->Capacity());
}

// Empties the cache; the counters keep counting from where they were.
void Generator::ClearCache() {
  std::unique_lock lock(cache_->mu);
  cache_->cache->Purge();
}

}  // namespace quiltmark::engine
