/*
 * Feeds input text to prepareJobs and checks the resulting jobs, the notices, or the error text.
 * Most tests go through the fixture's run(), which writes the text to a file in a per-test folder
 * and collects the notices. Tests of a missing file, a directory or a pipe call prepareJobs
 * directly, because they need a path that the fixture does not write. The pipe helper delivers its
 * bytes from a second thread, so partial reads and waiting can be tested too.
 */
#include "cli/batch_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "util/hash.hpp"

namespace quiltmark::cli {
namespace {

namespace fs = std::filesystem;

class PrepareJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel processes out of each other's
    // folders. Ids get reused, so leftovers under the same name are removed before the folder is
    // created.
    dir_ = fs::temp_directory_path() /
           ("qm-batch-input-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call overwrites the same input.txt, so a test can call run() in a loop. The stream is a
  // temporary: it is closed, and its data flushed, before the path is returned.
  std::string write(const std::string& content) {
    const fs::path p = dir_ / "input.txt";
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  struct Run {
    Result<std::vector<batchJob>> jobs;
    std::string notices;
  };
  Run run(const std::string& content, std::string_view format = "svg",
          const std::string& outDir = "out") {
    std::string notices;
    // Notices are joined without a separator, so an expected text must contain the line breaks
    // that prepareJobs itself sends.
    auto jobs = prepareJobs(write(content), outDir, format, 64,
                            [&](std::string_view line) { notices += line; });
    return Run{std::move(jobs), std::move(notices)};
  }

  static std::vector<std::string> values(const std::vector<batchJob>& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs) out.push_back(j.value);
    return out;
  }

  fs::path dir_;
};

TEST_F(PrepareJobsTest, TrimsValuesSkipsBlankLinesAndKeepsFileOrder) {
  // Of the seven lines, the empty one, the tab and the one holding U+00A0 and U+3000 give no job,
  // which leaves four. A leading "#" has no special meaning.
  const auto r = run("  alice  \r\n\n\t\r\nbob\r\n \xc2\xa0\xe3\x80\x80 \n# not a comment\ncarol");
  ASSERT_TRUE(r.jobs) << r.jobs.error().Message();
  EXPECT_EQ(values(*r.jobs),
            (std::vector<std::string>{"alice", "bob", "# not a comment", "carol"}));
  for (const auto& j : *r.jobs) EXPECT_EQ(j.size, 64);
  EXPECT_EQ((*r.jobs)[0].outputPath, "out/alice.svg");
  // "#" and the space after it are both replaced, but the run of two gives a single underscore.
  EXPECT_EQ((*r.jobs)[2].outputPath, "out/_not_a_comment.svg");
  EXPECT_TRUE(r.notices.empty());
}

TEST_F(PrepareJobsTest, EmptyAndBlankFilesGiveNoJobs) {
  for (const std::string content : {"", "\n", "  \r\n\t\n   "}) {
    const auto r = run(content);
    ASSERT_TRUE(r.jobs) << r.jobs.error().Message();
    EXPECT_TRUE(r.jobs->empty());
  }
}

TEST_F(PrepareJobsTest, ExtensionFollowsTheFormatAndPathsAreCleaned) {
  struct Case {
    std::string format, outDir, want;
  };
  // The expected paths have no "." or ".." element, doubled slash or trailing slash: "/abs/x/../y"
  // becomes "/abs/y".
  const std::vector<Case> cases = {
      {"png", "out", "out/John_Smith.png"},
      {"svg", "./a//b/", "a/b/John_Smith.svg"},
      {"svg", "/abs/x/../y", "/abs/y/John_Smith.svg"},
  };
  for (const auto& c : cases) {
    const auto r = run("John Smith\n", c.format, c.outDir);
    ASSERT_TRUE(r.jobs);
    ASSERT_EQ(r.jobs->size(), 1u);
    EXPECT_EQ(r.jobs->front().outputPath, c.want) << c.outDir;
  }
}

TEST_F(PrepareJobsTest, CollidingValuesGetDistinctFilesAndOneNoticeEach) {
  const auto r = run("a b\na/b\na b\na/b\n");
  ASSERT_TRUE(r.jobs);
  const std::string hashed = "out/a_b-" + util::ComputeHash("a/b").substr(0, 8) + ".svg";
  ASSERT_EQ(r.jobs->size(), 4u);
  EXPECT_EQ((*r.jobs)[0].outputPath, "out/a_b.svg");
  EXPECT_EQ((*r.jobs)[1].outputPath, hashed);
  EXPECT_EQ((*r.jobs)[2].outputPath, "out/a_b.svg");
  EXPECT_EQ((*r.jobs)[3].outputPath, hashed);
  EXPECT_EQ(r.notices, "Value \"a/b\" has the same file name as an earlier value; writing it to " +
                           hashed + "\n");
}

TEST_F(PrepareJobsTest, LinesUpTo64KiBWithTheirBreakAreRead) {
  // The limit includes the line break: 65535 characters plus "\n" make exactly 65536 bytes. One
  // more "x" is refused, even on a last line without a break, where the text alone is 65536 bytes.
  const std::string longest(kMaxLineBytes - 1, 'x');
  struct Case {
    std::string content;
    bool ok;
  };
  const std::vector<Case> cases = {
      {longest + "\nshort\n", true},
      {"short\n" + longest, true},  // last line without a break
      {"short\n" + longest + "x\nafter\n", false},
      {"short\n" + longest + "x", false},
      {std::string(3 * kMaxLineBytes, 'y'), false},
  };
  // Failures are labelled with the index, since printing the content would put 64 KiB or more in
  // the log.
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto r = run(cases[i].content);
    ASSERT_EQ(r.jobs.has_value(), cases[i].ok) << i;
    if (cases[i].ok) {
      EXPECT_EQ(r.jobs->size(), 2u);
    } else {
      EXPECT_TRUE(r.jobs.error().Message().starts_with("error reading input file: line ")) << i;
    }
  }
  const auto r = run("short\n" + longest + "x\n");
  ASSERT_FALSE(r.jobs);
  EXPECT_EQ(r.jobs.error().Message(),
            "error reading input file: line 2 is longer than 65536 bytes");
  ASSERT_NE(r.jobs.error().Unwrap(), nullptr);
}

TEST_F(PrepareJobsTest, LinesLongerThanOneReadAreJoined) {
  // Values that straddle the reader's internal chunk boundary come out whole.
  std::string content;
  std::vector<std::string> want;
  // A value of about 40000 bytes stays below the line limit, while the whole input passes 3 MiB
  // after some 79 lines. The number and the changing letter make a piece joined to the wrong line
  // visible.
  for (int i = 0; content.size() < (3u << 20); ++i) {
    want.push_back("value-" + std::to_string(i) + std::string(40000, 'a' + i % 26));
    content += "  " + want.back() + " \r\n";
  }
  const auto r = run(content);
  ASSERT_TRUE(r.jobs);
  EXPECT_EQ(values(*r.jobs), want);
}

TEST_F(PrepareJobsTest, UnopenableAndUnreadableInputsAreReported) {
  const auto missing = prepareJobs((dir_ / "missing.txt").string(), "out", "svg", 64, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to open input file: open " +
                                           (dir_ / "missing.txt").string() +
                                           ": no such file or directory");

  // Linux lets a directory be opened for reading and fails at the first read, so this error has
  // the reading prefix, not the opening one.
  const auto directory = prepareJobs(dir_.string(), "out", "svg", 64, nullptr);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Message(),
            "error reading input file: read " + dir_.string() + ": is a directory");
}

TEST_F(PrepareJobsTest, AByteOrderMarkAtTheStartIsNotPartOfTheFirstValue) {
  const std::string bom = "\xef\xbb\xbf";
  struct Case {
    std::string content;
    std::vector<std::string> want;
  };
  // In the fourth case the first line is blank once its mark is gone, so it gives no job. The
  // second mark survives trimming because U+FEFF is not white space.
  const std::vector<Case> cases = {
      {bom + "alice\nbob\n", {"alice", "bob"}},
      {bom + "  alice", {"alice"}},
      {bom, {}},
      {bom + "\n" + bom + "bob", {bom + "bob"}},  // only the file's very first bytes
      {"\xef\xbb", {"\xef\xbb"}},                 // a mark cut short is text
      {"\xef\xbbx\n", {"\xef\xbbx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto r = run(c.content);
    ASSERT_TRUE(r.jobs) << r.jobs.error().Message();
    EXPECT_EQ(values(*r.jobs), c.want);
  }
}

// An input that arrives through a pipe, written by a thread in pieces with pauses between.
class PipedInput {
 public:
  explicit PipedInput(std::vector<std::string> pieces, bool closeAfter = true) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = fds[0];
    write_ = fds[1];
    // Both descriptors are stored before the thread starts, as the thread uses write_. The pause
    // before each piece gives the reader time to take the previous one in a separate read.
    writer_ = std::thread([this, pieces = std::move(pieces), closeAfter] {
      for (const auto& p : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(write_, p.data(), p.size()), static_cast<ssize_t>(p.size()));
      }
      // The reader sees the end of the input when the last write end is closed.
      if (closeAfter) closeWriter();
    });
  }
  ~PipedInput() {
    // The join comes first, so the thread has finished with write_ before it is closed here. If
    // the thread closed it already, write_ is -1 and the second call does nothing.
    writer_.join();
    closeWriter();
    ::close(read_);
  }
  // This gives the pipe a path, which prepareJobs needs. The path is valid in this process alone
  // and while read_ is open.
  std::string path() const { return "/proc/self/fd/" + std::to_string(read_); }
  void closeWriter() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::thread writer_;
};

TEST_F(PrepareJobsTest, AByteOrderMarkInPiecesFromAPipeIsStillRecognised) {
  // The mark spans three writes, and "bob" is split as well. The third literal is written in two
  // parts because "a" is a hexadecimal digit and would otherwise be read as part of the "\xbf"
  // escape.
  PipedInput input({"\xef", "\xbb",
                    "\xbf"
                    "alice\nb",
                    "ob\n"});
  const auto jobs = prepareJobs(input.path(), "out", "svg", 64, nullptr);
  ASSERT_TRUE(jobs) << jobs.error().Message();
  EXPECT_EQ(values(*jobs), (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(PrepareJobsTest, ACancelledRunStopsWaitingForInput) {
  // The writer never closes its end: without the cancellation the reader would wait forever.
  PipedInput input({"alice\n"}, /*closeAfter=*/false);
  const Context ctx = Context::WithCancel();
  // The 150 ms delay is well past the writer's 20 ms, so the reader has normally taken "alice" and
  // is waiting for more when the cancellation comes.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ctx.Cancel();
  });
  const auto jobs = prepareJobs(input.path(), "out", "svg", 64, nullptr, ctx);
  // Joined before the assertions: ASSERT_FALSE can leave the test early, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().Message(), "processing interrupted: context canceled");
}

TEST(TrimSpaceTest, RemovesAsciiAndUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  };
  // The second case trims U+00A0 in front and U+2000, U+2028 and U+3000 behind, so characters of
  // two and three bytes are removed whole.
  const std::vector<Case> cases = {
      {" \t\v\f\r\nx y\n", "x y"},
      {"\xc2\xa0x\xe2\x80\x80\xe2\x80\xa8\xe3\x80\x80", "x"},
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // zero-width space stays
      {"\xc3\xa0", "\xc3\xa0"},                                    // à ends in 0xa0: not a space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quiltmark::cli
