/*
 * Builds generators and turns an input text and a size into an Icon. The factory functions check
 * the cache size where one is given, make an engine and pair it with a Config. Generate then uses
 * that Config for its own limits, hashes the input, scores the hash if complexity is limited, and
 * only after that asks the engine for a model, which it wraps as an Icon. The cheap refusals come
 * first, so a rejected request does not reach the drawing work.
 */
#include "quiltmark/generator.hpp"

#include <optional>
#include <string>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "library/config_internal.hpp"
#include "library/errors_internal.hpp"
#include "library/icon_internal.hpp"

namespace quiltmark {
namespace {

Error invalidCacheSize(int64_t cacheSize) {
  return NewErrInvalidInput("cacheSize", std::to_string(cacheSize), "must be positive");
}

// Length, emptiness and size, in that order, before any hashing.
Status validateInputs(const Config& config, std::string_view input, int64_t size) {
  const int64_t maxLength = effectiveMaxInputLength(config);
  const auto length = static_cast<int64_t>(input.size());
  // A limit of -1 switches the check off. Length is counted in bytes, not characters, so with a
  // limit of 10 a text of six two-byte letters is refused as 12.
  if (maxLength != -1 && length > maxLength) {
    return Fail(NewErrValueTooLarge("InputLength", maxLength, length));
  }
  if (input.empty()) return Fail(NewErrInvalidInput("input", "", "cannot be empty"));
  if (size <= 0) return Fail(NewErrInvalidSize(size));
  const int64_t maxSize = effectiveMaxIconSize(config);
  // A size equal to the limit passes; as with the length, -1 means no limit.
  if (maxSize != -1 && size > maxSize) return Fail(NewErrValueTooLarge("IconSize", maxSize, size));
  return {};
}

}  // namespace

Generator::Generator(std::unique_ptr<engine::Generator> engine, Config config)
    : engine_(std::move(engine)), config_(std::move(config)) {}
Generator::Generator(Generator&&) noexcept = default;
Generator& Generator::operator=(Generator&&) noexcept = default;
// Defined here, where the engine's header is included, because a unique_ptr can only destroy a
// complete type.
Generator::~Generator() = default;

Result<Generator> NewGenerator() {
  auto engine = engine::NewDefaultGenerator();
  // No input or size exists yet, so the error carries an empty text and 0 in their place.
  if (!engine) return Fail(NewErrGenerationFailed("", 0, engine.error()));
  return Generator(std::move(*engine), DefaultConfig());
}

Result<Generator> NewGeneratorWithCacheSize(int64_t cacheSize) {
  if (cacheSize <= 0) return Fail(invalidCacheSize(cacheSize));
  engine::GeneratorConfig engineConfig = engine::DefaultGeneratorConfig();
  engineConfig.CacheSize = cacheSize;
  auto engine = engine::NewGeneratorWithConfig(std::move(engineConfig));
  if (!engine) return Fail(NewErrCacheCreationFailed(cacheSize, engine.error()));
  return Generator(std::move(*engine), DefaultConfig());
}

Result<Generator> NewGeneratorWithConfig(const Config& config, int64_t cacheSize) {
  if (cacheSize <= 0) return Fail(invalidCacheSize(cacheSize));
  // Colours are converted before the engine is made, so a bad colour setting is returned as its
  // own error and not as a failed cache.
  auto colors = toEngineColorConfig(config);
  if (!colors) return Fail(colors.error());
  engine::GeneratorConfig engineConfig;
  engineConfig.ColorConfig = std::move(*colors);
  engineConfig.CacheSize = cacheSize;
  // The raw fields: the engine reads its size limit its own way.
  engineConfig.MaxComplexity = config.MaxComplexity;
  engineConfig.MaxIconSize = config.MaxIconSize;
  auto engine = engine::NewGeneratorWithConfig(std::move(engineConfig));
  if (!engine) return Fail(NewErrCacheCreationFailed(cacheSize, engine.error()));
  // The generator keeps its own copy of the config, since validateInputs and the complexity check
  // read it on each call.
  return Generator(std::move(*engine), config);
}

Result<Icon> Generator::Generate(const Context& ctx, std::string_view input, int64_t size) const {
  // A generator whose engine moved to another one makes nothing.
  if (!engine_) return Fail(Error(libraryMessage("generator is empty: it was moved from")));
  if (auto st = validateInputs(config_, input, size); !st) return Fail(st.error());
  // Checked after the inputs, so a bad input is reported as such even when the context has already
  // ended.
  if (auto err = ctx.Err()) return Fail(std::move(*err));

  const util::HashDigits digits = util::ComputeHashDigits(input);
  // A view into digits, which has to stay in place while hash is in use.
  const std::string_view hash = digits.view();

  // The score needs only the hash, so a refused request costs no shapes.
  if (const int64_t limit = effectiveMaxComplexity(config_); limit != -1) {
    auto score = engine_->CalculateComplexity(hash);
    if (!score) return Fail(score.error());
    // A score equal to the limit is allowed: with a limit of 40, 40 passes and 41 is refused.
    if (*score > limit) return Fail(NewErrComplexityLimitExceeded(limit, *score, hash));
  }

  // The engine works with a double, which holds integers exactly up to 2^53; renderSize brings the
  // size back to an integer when the icon is read.
  auto model = engine_->Generate(ctx, digits, static_cast<double>(size));
  if (!model) return Fail(NewErrGenerationFailed(input, size, model.error()));
  return newIcon(std::move(*model));
}

std::pair<int64_t, int64_t> Generator::GetCacheMetrics() const {
  // A generator that was moved from has no engine to ask and reports zeros, where Generate returns
  // an error.
  if (!engine_) return {0, 0};
  return engine_->GetCacheMetrics();
}

namespace {
// A ready generator for package-level helpers; nothing reads it yet.
[[maybe_unused]] const std::optional<Generator> defaultGenerator = [] {
  std::optional<Generator> g;
  if (auto withCache = NewGeneratorWithCacheSize(50)) {
    g.emplace(std::move(*withCache));
  } else if (auto plain = NewGenerator()) {
    g.emplace(std::move(*plain));
  }
  return g;
}();
}  // namespace

}  // namespace quiltmark
