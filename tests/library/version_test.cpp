#include "quiltmark/version.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quiltmark/errors.hpp"

namespace quiltmark {
namespace {

TEST(LibraryVersionTest, TheLibraryIsTheVersionOfItsHeaders) {
  EXPECT_STREQ(Version(), QUILTMARK_VERSION_STRING);
  EXPECT_EQ(std::string(Version()), std::to_string(QUILTMARK_VERSION_MAJOR) + "." +
                                        std::to_string(QUILTMARK_VERSION_MINOR) + "." +
                                        std::to_string(QUILTMARK_VERSION_PATCH));
}

TEST(LibraryErrorStreamTest, WritesTheWholeMessage) {
  std::ostringstream out;
  out << Wrap("outer", Error("inner"));
  EXPECT_EQ(out.str(), "outer: inner");
}

}  // namespace
}  // namespace quiltmark
