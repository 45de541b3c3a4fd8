/*
 * Feeds files and pipes to the batch reader and checks the jobs that come out: which lines become
 * values, what name and index each gets, and which errors end the reading. Most tests use the
 * fixture, which writes the content to a scratch directory, has readJobs pull values until the
 * input ends, and returns jobs and notices together. Where timing matters, a thread feeds a pipe
 * instead. Sharding is checked over a whole input and on bare stems.
 */
#include "tool/batch/batch_input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "base/hash.hpp"

namespace quiltmark::cli {
namespace {

namespace fs = std::filesystem;

// Every job of the input, read as a batch reads it.
Result<std::vector<batchJob>> readJobs(const std::string& path, const std::string& outDir,
                                       std::string_view format, int64_t size,
                                       const LineSink& notices,
                                       const Context& ctx = Context::Background(), Shard shard = {},
                                       NameBy by = NameBy::Value) {
  auto input = InputValues::Open(path);
  if (!input) return Fail(input.error());
  JobMaker maker("." + std::string(format), outDir, size, shard, notices, by);
  std::vector<batchJob> jobs;
  for (;;) {
    // Three outcomes: an error ends the reading and drops the jobs gathered so far, an empty
    // optional is the end of the input, anything else is a value.
    auto value = input->Next(ctx);
    if (!value) return Fail(value.error());
    if (!*value) return jobs;
    // No job comes back for a value that belongs to another shard; it is passed over and reading
    // goes on.
    if (auto job = maker.Make(std::move(**value))) jobs.push_back(std::move(*job));
  }
}

class PrepareJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side apart. The directory
    // is still cleared first, since a killed run may have left files.
    dir_ = fs::temp_directory_path() /
           ("qm-batch-input-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& content) {
    const fs::path p = dir_ / "input.txt";
    // Binary mode keeps "\r\n" as written. The unnamed stream closes at the end of the statement,
    // so the content is in the file before the path is returned.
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
    auto jobs = readJobs(write(content), outDir, format, 64,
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
  // Seven lines give four values: the second is empty, the third holds a tab, and the fifth holds
  // only spaces, among them a no-break and an ideographic one. The last line needs no break.
  const auto r = run("  alice  \r\n\n\t\r\nbob\r\n \xc2\xa0\xe3\x80\x80 \n# not a comment\ncarol");
  ASSERT_TRUE(r.jobs) << r.jobs.error().Message();
  EXPECT_EQ(values(*r.jobs),
            (std::vector<std::string>{"alice", "bob", "# not a comment", "carol"}));
  for (const auto& j : *r.jobs) EXPECT_EQ(j.size, 64);
  EXPECT_EQ((*r.jobs)[0].fileName, "alice.svg");
  EXPECT_EQ((*r.jobs)[2].fileName, "_not_a_comment.svg");
  for (uint64_t i = 0; i < r.jobs->size(); ++i) EXPECT_EQ((*r.jobs)[i].index, i);
  EXPECT_TRUE(r.notices.empty());
}

TEST_F(PrepareJobsTest, EmptyAndBlankFilesGiveNoJobs) {
  for (const std::string content : {"", "\n", "  \r\n\t\n   "}) {
    const auto r = run(content);
    ASSERT_TRUE(r.jobs) << r.jobs.error().Message();
    EXPECT_TRUE(r.jobs->empty());
  }
}

TEST_F(PrepareJobsTest, ExtensionFollowsTheFormatAndNoticesShowCleanedPaths) {
  struct Case {
    std::string format, outDir, wantFile, wantNoticePath;
  };
  const std::string h = util::ComputeHash("John/Smith").substr(0, 8);
  const std::vector<Case> cases = {
      {"png", "out", "John_Smith.png", "out/John_Smith-" + h + ".png"},
      {"svg", "./a//b/", "John_Smith.svg", "a/b/John_Smith-" + h + ".svg"},
      {"svg", "/abs/x/../y", "John_Smith.svg", "/abs/y/John_Smith-" + h + ".svg"},
  };
  for (const auto& c : cases) {
    // Both values reduce to the stem John_Smith. The first takes the plain name, so the second
    // gets a hash suffix and causes the notice under test.
    const auto r = run("John Smith\nJohn/Smith\n", c.format, c.outDir);
    ASSERT_TRUE(r.jobs);
    ASSERT_EQ(r.jobs->size(), 2u);
    EXPECT_EQ(r.jobs->front().fileName, c.wantFile) << c.outDir;
    EXPECT_TRUE(r.notices.ends_with("writing it to " + c.wantNoticePath + "\n")) << r.notices;
  }
}

TEST_F(PrepareJobsTest, CollidingValuesGetDistinctFilesAndOneNoticeEach) {
  // Repeats are not dropped: lines three and four get the names their values got before, and the
  // second "a/b" brings no further notice.
  const auto r = run("a b\na/b\na b\na/b\n");
  ASSERT_TRUE(r.jobs);
  const std::string hashed = "a_b-" + util::ComputeHash("a/b").substr(0, 8) + ".svg";
  ASSERT_EQ(r.jobs->size(), 4u);
  EXPECT_EQ((*r.jobs)[0].fileName, "a_b.svg");
  EXPECT_EQ((*r.jobs)[1].fileName, hashed);
  EXPECT_EQ((*r.jobs)[2].fileName, "a_b.svg");
  EXPECT_EQ((*r.jobs)[3].fileName, hashed);
  EXPECT_EQ(r.notices,
            "Value \"a/b\" has the same file name as an earlier value; writing it to "
            "out/" +
                hashed + "\n");
}

TEST_F(PrepareJobsTest, LinesUpTo64KiBWithTheirBreakAreRead) {
  // The limit of 65536 bytes includes the break, which leaves 65535 for the text. A last line
  // without a break gains nothing: 65535 bytes pass and 65536 fail, as the second and fourth cases
  // show.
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
  // Each line takes a little over 40000 bytes, so 79 of them pass 3 MiB. The number and changing
  // letter expose a lost or swapped piece.
  for (int i = 0; content.size() < (3u << 20); ++i) {
    want.push_back("value-" + std::to_string(i) + std::string(40000, 'a' + i % 26));
    content += "  " + want.back() + " \r\n";
  }
  const auto r = run(content);
  ASSERT_TRUE(r.jobs);
  EXPECT_EQ(values(*r.jobs), want);
}

TEST_F(PrepareJobsTest, UnopenableAndUnreadableInputsAreReported) {
  // A missing file fails on opening, while a directory can be opened and fails only at the first
  // read, hence the two different prefixes.
  const auto missing = readJobs((dir_ / "missing.txt").string(), "out", "svg", 64, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to open input file: open " +
                                           (dir_ / "missing.txt").string() +
                                           ": no such file or directory");

  const auto directory = readJobs(dir_.string(), "out", "svg", 64, nullptr);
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
  // The mark is taken off before trimming, so the spaces behind it in the second case still count
  // as leading blanks.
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
  // The descriptors are stored before the thread starts, because it uses them through this.
  // Failures are only recorded, as a fatal assertion cannot be used in a constructor.
  explicit PipedInput(std::vector<std::string> pieces, bool closeAfter = true) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = fds[0];
    write_ = fds[1];
    writer_ = std::thread([this, pieces = std::move(pieces), closeAfter] {
      for (const auto& p : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(write_, p.data(), p.size()), static_cast<ssize_t>(p.size()));
      }
      if (closeAfter) closeWriter();
    });
  }
  ~PipedInput() {
    // The join comes first, because until the thread is done it may still write to write_ or close
    // it.
    writer_.join();
    closeWriter();
    ::close(read_);
  }
  // Opening this path gives the reader a descriptor of its own for the same pipe. It depends on
  // Linux's /proc.
  std::string path() const { return "/proc/self/fd/" + std::to_string(read_); }
  // Setting -1 makes a second call do nothing; otherwise it could close an unrelated descriptor
  // that was given the same number.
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
  // The mark arrives one byte at a time and "bob" is cut in two. The literal is split after "\xbf"
  // because the "a" of "alice" would otherwise be read as another digit of the escape.
  PipedInput input({"\xef", "\xbb",
                    "\xbf"
                    "alice\nb",
                    "ob\n"});
  const auto jobs = readJobs(input.path(), "out", "svg", 64, nullptr);
  ASSERT_TRUE(jobs) << jobs.error().Message();
  EXPECT_EQ(values(*jobs), (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(PrepareJobsTest, ACancelledRunStopsWaitingForInput) {
  // The writer never closes its end: without the cancellation the reader would wait forever.
  PipedInput input({"alice\n"}, /*closeAfter=*/false);
  const Context ctx = Context::WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ctx.Cancel();
  });
  const auto jobs = readJobs(input.path(), "out", "svg", 64, nullptr, ctx);
  // Joined before the assertions, since a fatal one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().Message(), "processing interrupted: context canceled");
}

TEST_F(PrepareJobsTest, ByHashValuesOfOneStemSpreadOverTheShards) {
  // Forty values of CJK letters only: by value every one has the stem "_", so one shard
  // would get them all; by hash each goes by its own digest.
  std::string list;
  std::set<std::string> all;
  for (int i = 0; i < 40; ++i) {
    const char32_t cp = 0x4e00 + static_cast<char32_t>(i);
    // The three UTF-8 bytes hold the top 4, middle 6 and low 6 bits: U+4E00 gives e4 b8 80.
    const std::string v = {static_cast<char>(0xe0 | (cp >> 12)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3f)),
                           static_cast<char>(0x80 | (cp & 0x3f))};
    list += v + "\n" + v + "\n";  // a repeat stays with its value
    all.insert(v);
  }
  const std::string path = write(list);
  // A failed insert means an earlier shard had the value, and the comparison after the loop shows
  // that none was missed, so each belongs to exactly one shard.
  std::set<std::string> seen;
  for (uint64_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    auto jobs =
        readJobs(path, "out", "svg", 64, nullptr, Context::Background(), {k, 3}, NameBy::Hash);
    ASSERT_TRUE(jobs) << jobs.error().Message();
    EXPECT_GE(jobs->size(), 4u);  // both copies of at least two values
    std::set<std::string> mine;
    for (const auto& job : *jobs) {
      mine.insert(job.value);
      EXPECT_EQ(job.fileName, util::ComputeHash(job.value) + ".svg");
      EXPECT_EQ(ShardOfDigest(job.fileName, 3), k) << job.fileName;
    }
    EXPECT_EQ(jobs->size(), 2 * mine.size());
    for (const auto& v : mine) EXPECT_TRUE(seen.insert(v).second) << "in two shards";
  }
  EXPECT_EQ(seen, all);
}

TEST(ShardTest, ParsesKOfN) {
  for (const auto& [text, k, n] : std::vector<std::tuple<std::string, uint64_t, uint64_t>>{
           {"0/1", 0, 1}, {"6/7", 6, 7}, {"3/1000", 3, 1000}}) {
    auto shard = ParseShard(text);
    ASSERT_TRUE(shard) << text;
    EXPECT_EQ(shard->index, k);
    EXPECT_EQ(shard->count, n);
  }
}

TEST(ShardTest, NamesThatCollisionsMakeStayWithTheirStem) {
  // The hash of an unrelated value: ShardOf sees only the text, so it must know these suffixes by
  // their form.
  const std::string h40 = util::ComputeHash("x");
  // Every name FileNamer can give a value of the stem "a_b", and stems that only look so.
  const std::vector<std::string> together = {"a_b", "a_b-" + h40.substr(0, 8), "a_b-" + h40,
                                             "a_b-" + h40 + "-12",
                                             "a_b-" + h40.substr(0, 8) + "-" + h40.substr(8, 9)};
  for (const uint64_t n : {2, 3, 7, 64}) {
    for (const auto& stem : together) EXPECT_EQ(ShardOf(stem, n), ShardOf("a_b", n)) << stem;
    EXPECT_EQ(ShardOf("anything", 1), 0u);
  }
  // A stem that merely ends in a short hexadecimal run is a stem of its own.
  bool someDiffer = false;
  // Runs from a_b-1000 to a_b-1063. One difference is enough, as some of these may share the shard
  // of "a_b" by chance.
  for (int i = 0; i < 64; ++i) {
    const std::string own = "a_b-" + std::to_string(1000 + i);
    someDiffer |= ShardOf(own, 7) != ShardOf("a_b", 7);
  }
  EXPECT_TRUE(someDiffer);
}

}  // namespace
}  // namespace quiltmark::cli
