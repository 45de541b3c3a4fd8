// The layouts of the public types, recorded for the shared library's ABI version. A program
// built against libquiltmark.so.N holds these types in its own memory, so a change of any of
// them (a field added, removed, moved or resized) breaks it: raise QUILTMARK_SOVERSION in
// CMakeLists.txt, say so in CHANGELOG.md, and record the new layouts here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "quiltmark/quiltmark.hpp"

namespace quiltmark {
namespace {

// "Type size/alignment", built by appending (g++ 12 warns falsely of "a" + a temporary string).
template <class T>
std::string sizeText(const char* name) {
  std::string text(name);
  text.append(" ").append(std::to_string(sizeof(T))).append("/");
  return text.append(std::to_string(alignof(T)));
}

// "Type size/alignment field@offset:size …", the offsets read off an object.
template <class T>
class LayoutText {
 public:
  explicit LayoutText(const char* name) : text_(sizeText<T>(name)) {}
  template <class M>
  LayoutText& Field(const char* name, M T::*member) {
    const T object{};
    const auto offset =
        reinterpret_cast<const char*>(&(object.*member)) - reinterpret_cast<const char*>(&object);
    text_.append(" ").append(name).append("@").append(std::to_string(offset));
    text_.append(":").append(std::to_string(sizeof(M)));
    return *this;
  }
  std::string Text() const { return text_; }

 private:
  std::string text_;
};

#define QM_FIELD(T, f) Field(#f, &T::f)

std::vector<std::string> publicLayouts() {
  return {
      LayoutText<LightnessRange>("LightnessRange")
          .QM_FIELD(LightnessRange, Min)
          .QM_FIELD(LightnessRange, Max)
          .Text(),
      LayoutText<Config>("Config")
          .QM_FIELD(Config, ColorSaturation)
          .QM_FIELD(Config, GrayscaleSaturation)
          .QM_FIELD(Config, ColorLightnessRange)
          .QM_FIELD(Config, GrayscaleLightnessRange)
          .QM_FIELD(Config, HueRestrictions)
          .QM_FIELD(Config, Padding)
          .QM_FIELD(Config, BackgroundColor)
          .QM_FIELD(Config, PNGSupersampling)
          .QM_FIELD(Config, MaxIconSize)
          .QM_FIELD(Config, MaxInputLength)
          .QM_FIELD(Config, MaxComplexity)
          .QM_FIELD(Config, Radius)
          .Text(),
      LayoutText<ErrInvalidInput>("ErrInvalidInput")
          .QM_FIELD(ErrInvalidInput, Field)
          .QM_FIELD(ErrInvalidInput, Value)
          .QM_FIELD(ErrInvalidInput, Reason)
          .Text(),
      LayoutText<ErrInvalidSize>("ErrInvalidSize").QM_FIELD(ErrInvalidSize, Size).Text(),
      LayoutText<ErrInvalidIcon>("ErrInvalidIcon").QM_FIELD(ErrInvalidIcon, Reason).Text(),
      LayoutText<ErrRenderFailed>("ErrRenderFailed").QM_FIELD(ErrRenderFailed, Format).Text(),
      LayoutText<ErrGenerationFailed>("ErrGenerationFailed")
          .QM_FIELD(ErrGenerationFailed, Input)
          .QM_FIELD(ErrGenerationFailed, Size)
          .Text(),
      LayoutText<ErrCacheCreationFailed>("ErrCacheCreationFailed")
          .QM_FIELD(ErrCacheCreationFailed, Size)
          .Text(),
      LayoutText<ErrValueTooLarge>("ErrValueTooLarge")
          .QM_FIELD(ErrValueTooLarge, ParameterName)
          .QM_FIELD(ErrValueTooLarge, Limit)
          .QM_FIELD(ErrValueTooLarge, Actual)
          .Text(),
      LayoutText<ErrComplexityLimitExceeded>("ErrComplexityLimitExceeded")
          .QM_FIELD(ErrComplexityLimitExceeded, Limit)
          .QM_FIELD(ErrComplexityLimitExceeded, Actual)
          .QM_FIELD(ErrComplexityLimitExceeded, InputHash)
          .Text(),
      LayoutText<SigningKey>("SigningKey")
          .QM_FIELD(SigningKey, Id)
          .QM_FIELD(SigningKey, Secret)
          .Text(),
      LayoutText<SignatureCheck>("SignatureCheck")
          .QM_FIELD(SignatureCheck, Status)
          .QM_FIELD(SignatureCheck, Expires)
          .QM_FIELD(SignatureCheck, Reason)
          .Text(),
      // The classes' fields are private; their sizes and the variant of kinds stand for them.
      sizeText<Error>("Error").append(" kinds:").append(
          std::to_string(std::variant_size_v<Error::Detail>)),
      sizeText<Context>("Context"),
      sizeText<Icon>("Icon"),
      sizeText<Generator>("Generator"),
  };
}

#undef QM_FIELD

// Recorded on x86-64 with libstdc++, the ABI the shared library is built for.
constexpr int kRecordedSoversion = 1;
const std::vector<std::string> kRecordedLayouts = {
    "LightnessRange 16/8 Min@0:8 Max@8:8",
    "Config 152/8 ColorSaturation@0:8 GrayscaleSaturation@8:8 ColorLightnessRange@16:16 "
    "GrayscaleLightnessRange@32:16 HueRestrictions@48:24 Padding@72:8 BackgroundColor@80:32 "
    "PNGSupersampling@112:8 MaxIconSize@120:8 MaxInputLength@128:8 MaxComplexity@136:8 "
    "Radius@144:8",
    "ErrInvalidInput 96/8 Field@0:32 Value@32:32 Reason@64:32",
    "ErrInvalidSize 8/8 Size@0:8",
    "ErrInvalidIcon 32/8 Reason@0:32",
    "ErrRenderFailed 32/8 Format@0:32",
    "ErrGenerationFailed 40/8 Input@0:32 Size@32:8",
    "ErrCacheCreationFailed 8/8 Size@0:8",
    "ErrValueTooLarge 48/8 ParameterName@0:32 Limit@32:8 Actual@40:8",
    "ErrComplexityLimitExceeded 48/8 Limit@0:8 Actual@8:8 InputHash@16:32",
    "SigningKey 64/8 Id@0:32 Secret@32:32",
    "SignatureCheck 40/8 Status@0:4 Expires@8:16 Reason@24:16",
    "Error 152/8 kinds:11",
    "Context 16/8",
    "Icon 16/8",
    "Generator 160/8",
};

TEST(LibraryAbiTest, PublicTypesKeepTheLayoutsOfTheirAbiVersion) {
#if !defined(__x86_64__) || !defined(__GLIBCXX__)
  GTEST_SKIP() << "the layouts are recorded for x86-64 with libstdc++";
#endif
  ASSERT_EQ(QUILTMARK_SOVERSION, kRecordedSoversion)
      << "the ABI version changed: record the layouts that belong to it here";
  const std::vector<std::string> now = publicLayouts();
  EXPECT_EQ(now, kRecordedLayouts)
      << "a public type changed its layout: raise QUILTMARK_SOVERSION in CMakeLists.txt, note it "
         "in CHANGELOG.md and record the new layouts here";
}

}  // namespace
}  // namespace quiltmark
