// The generate command against the built executable: arguments, output bytes, output files
// and the confinement of output paths.
#include <sys/stat.h>
#include <unistd.h>

#include "cli/e2e_fixture.hpp"

namespace quiltmark::cli::testing {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class GenerateE2E : public CliE2E {};

// Looks at the path itself, not at a link's target. The mask drops the file type and keeps the
// permission bits, so results compare directly with values such as 0644.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// With lstat a link counts as existing even if its target does not, so a stray link would be
// noticed too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(GenerateE2E, ArgumentCount) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"generate"}, "Error: accepts 1 arg(s), received 0\nUsage:\n  quiltmark generate <value>"},
      {{"generate", "a", "b"},
       "Error: accepts 1 arg(s), received 2\nUsage:\n  quiltmark generate <value>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    // Just the beginning is compared, because the rest of the usage text follows the message.
    EXPECT_TRUE(startsWith(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(GenerateE2E, WritesExactlyTheLibraryBytesToStdout) {
  struct Case {
    std::vector<std::string> args;
    std::string value;
    int64_t size;
    bool png;
  };
  // The cases also cover where a flag may stand: after the value, or before the command name as in
  // the fourth one.
  const Case cases[] = {
      {{"generate", "hello"}, "hello", 200, false},
      {{"generate", " hello "}, " hello ", 200, false},  // used unchanged, not trimmed
      {{"generate", "hello", "--format", "png", "-s", "64"}, "hello", 64, true},
      {{"-f", "png", "generate", "user@example.com"}, "user@example.com", 200, true},
      {{"generate", "--", "-x y"}, "-x y", 200, false},  // after "--" even a dash is a value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, libraryOutput(c.value, c.size, DefaultConfig(), c.png));
  }
  // Without this difference, the " hello " case above would pass even if the tool trimmed its
  // argument.
  EXPECT_NE(libraryOutput(" hello ", 200), libraryOutput("hello", 200));
}

TEST_F(GenerateE2E, WritesAFileAndSaysWhere) {
  auto r = run({"generate", "hello", "--output", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The note goes to standard error, so standard output stays empty when the image goes to a file.
  // The path shown is absolute, although a relative one was given.
  EXPECT_EQ(r.err, "Identicon saved to " + realWork + "/out.svg\n");
  EXPECT_EQ(ReadFile(work + "/out.svg"), libraryOutput("hello", 200));
  EXPECT_EQ(modeOf(work + "/out.svg"), 0644u);

  // The extension plays no part: PNG bytes go into out.svg, replacing what was there.
  r = run({"generate", "hello", "-f", "png", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(work + "/out.svg"), libraryOutput("hello", 200, DefaultConfig(), true));
}

TEST_F(GenerateE2E, WorkingDirectoryReachedThroughALinkPrintsTheResolvedPath) {
  // The tool is started in the link, yet the message must name the real folder. The file is then
  // looked for through the original path, which shows that both lead to the same place.
  ASSERT_EQ(::symlink(work.c_str(), (tmp / "worklink").c_str()), 0);
  auto r = run({"generate", "hello", "-o", "sub.svg"}, {}, tmp / "worklink");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Identicon saved to " + realWork + "/sub.svg\n");
  EXPECT_TRUE(exists(work + "/sub.svg"));
}

TEST_F(GenerateE2E, RefusedAndFailedOutputPathsWriteNothing) {
  const std::string outside = tmp / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  // The content "keep" lets the end of the test tell whether a write went through the file link.
  WriteFile(outside + "/target.svg", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (work + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target.svg").c_str(), (work + "/filelink.svg").c_str()), 0);
  ASSERT_EQ(::mkdir((work + "/sub").c_str(), 0755), 0);
  // The temporary folder may itself be reached through a link, and the tool prints resolved paths,
  // so the expected text needs the resolved form. realpath allocates the result, which is why it
  // is copied and freed.
  char* realOut = ::realpath(outside.c_str(), nullptr);
  const std::string realOutside = realOut;
  std::free(realOut);
  // This is where "../x.svg" leads: with a working folder of /t/work, it resolves to /t/x.svg.
  const std::string parentOfWork = realWork.substr(0, realWork.rfind('/'));

  auto outsideMsg = [&](const std::string& given, const std::string& resolved) {
    return "Error: security error: invalid output path: \"" + given + "\" (resolved to \"" +
           resolved + "\") is outside allowed directory \"" + realWork + "\"\n";
  };
  struct Case {
    std::string output;
    std::string firstLine;
  };
  // The first three paths resolve outside the working folder and meet the security error: by "..",
  // by an absolute path and through a linked folder. The other three pass that check and fail at
  // the write. The file link is one of these: its error names the link's own path inside the
  // folder, not the target's.
  const Case cases[] = {
      {"../x.svg", outsideMsg("../x.svg", parentOfWork + "/x.svg")},
      {outside + "/x.svg", outsideMsg(outside + "/x.svg", realOutside + "/x.svg")},
      {"dirlink/x.svg", outsideMsg("dirlink/x.svg", realOutside + "/x.svg")},
      {"filelink.svg", "Error: failed to write output file \"" + realWork +
                           "/filelink.svg\": refusing to write through a symbolic link\n"},
      {".", "Error: failed to write output file \"" + realWork + "\": is a directory\n"},
      {"sub/new/x.svg", "Error: failed to write output file \"" + realWork +
                            "/sub/new/x.svg\": create temporary file: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto r = run({"generate", "hello", "-o", c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(startsWith(r.err, c.firstLine)) << r.err;
    // The usage text follows these errors as well, after the first line.
    EXPECT_NE(r.err.find("Usage:\n  quiltmark generate <value> [flags]"), std::string::npos);
  }
  // Nothing was written anywhere; the link and its target are as they were.
  EXPECT_FALSE(exists(parentOfWork + "/x.svg"));
  EXPECT_FALSE(exists(outside + "/x.svg"));
  // The missing parent folder is reported, not created.
  EXPECT_FALSE(exists(work + "/sub/new"));
  EXPECT_EQ(ReadFile(outside + "/target.svg"), "keep");
  // readlink adds no terminating zero. The zeroed buffer, with one byte held back, provides it for
  // the string built below.
  char buf[4096] = {};
  ASSERT_GT(::readlink((work + "/filelink.svg").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::string(buf), outside + "/target.svg");
}

TEST_F(GenerateE2E, LibraryRefusalsAreWrapped) {
  // The size parses as a number, so the refusal comes from the library's limit of 4096, and the
  // command puts its own prefix in front.
  auto r = run({"generate", "hello", "--size", "5000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err,
                         "Error: failed to generate identicon: quiltmark: IconSize of 5000 exceeds "
                         "configured limit of 4096\n"))
      << r.err;
}

TEST_F(GenerateE2E, StdoutWriteFailureIsReported) {
  // The request is built by hand because standard output has to go to a chosen file. On Linux,
  // /dev/full can be opened but fails each write with "no space left on device", which tests the
  // failure without filling a disk.
  ProcessRequest req;
  req.program = QUILTMARK_CLI_BINARY;
  req.args = {"generate", "hello"};
  req.env = {{"HOME", home}};
  req.cwd = work;
  req.stdoutPath = "/dev/full";
  auto r = RunProcess(req);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err, "Error: failed to write to stdout: no space left on device\n"))
      << r.err;
}

}  // namespace
}  // namespace quiltmark::cli::testing
