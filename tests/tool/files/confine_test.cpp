/*
 * Checks the path functions that work on text alone, and the rule that an output file must lie
 * inside a base directory once the links in its directory part are followed. The fixture builds a
 * real directory tree with links that lead inside and outside, and the tests pass the base through
 * a further link. Relative outputs start from the working directory, so the tests with such paths
 * change into the base first and go back to "/" at the end.
 */
#include "tool/files/confine.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process_runner.hpp"

namespace quiltmark::cli {
namespace {

using testing::TempDir;

TEST(PathTest, CleanDirAndBase) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
    const char* base;
  };
  // A ".." above the root stays at the root, so "/a/b/../../.." is "/". In a relative path it has
  // to be kept, as in "../b".
  const Case cases[] = {
      {"", ".", ".", "."},
      {"/", "/", "/", "/"},
      {"a//b/./c/", "a/b/c", "a/b/c",
       "c"},  // a trailing separator: the whole path is the directory
      {"/a/b/../../..", "/", "/a/b/../..", ".."},
      {"../x.svg", "../x.svg", "..", "x.svg"},
      {"a/../../b", "../b", "a/../..", "b"},
      {"/x", "/x", "/", "x"},
      {"x.svg", "x.svg", ".", "x.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.clean);
    // The expected directories are written before cleaning, so "a/../.." in the table is compared
    // as "..".
    EXPECT_EQ(DirPath(c.in), CleanPath(c.dir));
    EXPECT_EQ(BasePath(c.in), c.base);
  }
}

// A working tree:  base/ (holding sub/, inlink -> sub, outlink -> ../outside)
// and outside/ beside it, everything reached through `top`, itself a link.
class ConfineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real = tmp.path() + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), (tmp / "top").c_str()), 0);
    top = tmp / "top";
    ASSERT_EQ(::mkdir((real + "/base").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((real + "/base/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((real + "/outside").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (real + "/base/inlink").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", (real + "/base/outlink").c_str()), 0);
    // Nothing creates f.svg, so this link leads to a file that does not exist.
    ASSERT_EQ(::symlink("../outside/f.svg", (real + "/base/filelink.svg").c_str()), 0);
    // The temporary directory may itself be reached through links, so the expected paths start
    // from a resolved base.
    realBase = resolved(real + "/base");
  }

  // Gives the path back unchanged if it cannot be resolved.
  static std::string resolved(const std::string& p) {
    auto r = EvalSymlinks(p);
    return r ? *r : p;
  }

  TempDir tmp;
  std::string real, top, realBase;
};

TEST_F(ConfineTest, AcceptedPathsResolveTheirDirectories) {
  const std::string base = top + "/base";
  struct Case {
    std::string output;
    std::string expected;
  };
  // Directories that do not exist yet are allowed: for "sub/new/deeper/x.svg" the part that exists
  // is resolved and the rest is added as written.
  const Case cases[] = {
      {"out.svg", realBase + "/out.svg"},
      {base + "/sub/x.svg", realBase + "/sub/x.svg"},
      {"inlink/x.svg", realBase + "/sub/x.svg"},
      {"sub/new/deeper/x.svg", realBase + "/sub/new/deeper/x.svg"},
      {"sub/../out.svg", realBase + "/out.svg"},
      {".", realBase},
      // The last element is never resolved, even when it is a link leading outside.
      {"filelink.svg", realBase + "/filelink.svg"},
  };
  ASSERT_EQ(::chdir(base.c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto r = validateAndResolveOutputPath(base, c.output);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.expected);
  }
  // The working directory belongs to the whole process, so it is moved out of the tree before the
  // next test.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(ConfineTest, RefusedPathsNameTheResolvedPathAndBase) {
  const std::string base = top + "/base";
  const std::string outside = resolved(real + "/outside");
  struct Case {
    std::string output;
    std::string resolvedTo;
  };
  // The outputs leave the base in different ways: by "..", by an absolute path, and through a link
  // in the directory part. In "outlink/new/x.svg" the link still counts although "new" does not
  // exist.
  const Case cases[] = {
      {"../x.svg", resolved(real) + "/x.svg"},
      {real + "/outside/x.svg", outside + "/x.svg"},
      {"outlink/x.svg", outside + "/x.svg"},
      {"outlink/new/x.svg", outside + "/new/x.svg"},
      {"/x.svg", "/x.svg"},
      {realBase + "x/a.svg", realBase + "x/a.svg"},  // a shared prefix is not inside
  };
  ASSERT_EQ(::chdir(base.c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto r = validateAndResolveOutputPath(base, c.output);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "invalid output path: \"" + c.output + "\" (resolved to \"" +
                                       c.resolvedTo + "\") is outside allowed directory \"" +
                                       realBase + "\"");
  }
  ASSERT_EQ(::chdir("/"), 0);
}

// The base "/" already ends in a separator. A check that added another would look for paths
// starting with "//" and refuse this one.
TEST_F(ConfineTest, RootBaseAcceptsEveryAbsolutePath) {
  auto r = validateAndResolveOutputPath("/", "/out.svg");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "/out.svg");
}

TEST_F(ConfineTest, MissingBaseDirectoryFailsToResolve) {
  // The message shows "/nope" once, as the base is cleaned before its links are resolved.
  auto r = validateAndResolveOutputPath(top + "/nope/../nope", "x.svg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to resolve symlinks for base directory \"" + top +
                                     "/nope\": lstat " + top + "/nope: no such file or directory");
}

}  // namespace
}  // namespace quiltmark::cli
