/*
 * Runs processConcurrentJobs with one to three workers on scratch directories and compares what it
 * returns, what it reports and what is left on disk. Each of these tests opens the output
 * directory itself and lends the descriptor to the run, so it has to stay open until the call
 * returns. Expected icons are made with the same generator the run used, which relies on equal
 * input giving equal bytes. The last test checks the creation of nested directories by itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include "tool/app/root.hpp"
#include "tool/batch/batch.hpp"
#include "tool/batch/batch_run.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

namespace fs = std::filesystem;
using batchtest::readFile;
using batchtest::TempDir;
using batchtest::writeFile;

Generator smallInputGenerator() {
  Config config = DefaultConfig();
  config.MaxInputLength = 10;
  auto g = NewGeneratorWithConfig(config, 100);
  EXPECT_TRUE(g) << g.error().Message();
  return std::move(*g);
}

// The value goes into the file name unchanged, so it must be a plain name without a slash.
batchJob jobIn(const std::string& value, int64_t size, uint64_t index = 0) {
  return {value, value + ".svg", size, index};
}

UniqueFd openDir(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd) << dir;
  return fd;
}

const OutputFormat svg{FormatFlag(Format::SVG), std::nullopt};
const OutputFormat png{FormatFlag(Format::PNG), std::nullopt};

std::string svgOf(const Generator& g, const std::string& value, int64_t size) {
  auto icon = g.Generate(Context::Background(), value, size);
  EXPECT_TRUE(icon);
  auto svg = icon->ToSVG();
  EXPECT_TRUE(svg);
  return *svg;
}

TEST(BatchJobConcurrencyTest, AnOverLongValueFailsAloneAndTheOthersAreWritten) {
  TempDir dir;
  const Generator g = smallInputGenerator();
  const std::string tooLong(11, 'x');
  std::vector<batchJob> jobs;
  // c_str() gives the list one element type, since a braced list that mixes literals and a
  // std::string has none to deduce.
  for (const std::string value : {"alice", "bob", tooLong.c_str(), "carol"}) {
    jobs.push_back(jobIn(value, 32, jobs.size()));
  }
  // Workers report from their own threads, so the shared text needs a lock.
  std::mutex mu;
  std::string lines;
  const UniqueFd out = openDir(dir.path());
  const auto outcome =
      processConcurrentJobs(Context::Background(), JobsFrom(jobs), {out.get(), g, svg}, 3, nullptr,
                            [&](std::string_view l) {
                              std::lock_guard lock(mu);
                              lines += l;
                            });
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 3);
  EXPECT_EQ(outcome.counts.failed, 1);
  // Which worker gets the long value is not fixed, so the number between "Worker " and this text
  // is left unchecked.
  const std::string reason =
      " failed to process \"" + tooLong +
      "\": failed to generate identicon: quiltmark: InputLength of 11 exceeds configured limit "
      "of 10\n";
  ASSERT_TRUE(lines.starts_with("Worker ")) << lines;
  EXPECT_TRUE(lines.ends_with(reason)) << lines;
  EXPECT_EQ(lines.find('\n'), lines.size() - 1) << lines;  // one line

  EXPECT_FALSE(fs::exists(dir.path() / (tooLong + ".svg")));
  for (const std::string value : {"alice", "bob", "carol"}) {
    EXPECT_EQ(readFile(dir.path() / (value + ".svg")), svgOf(g, value, 32)) << value;
  }
}

TEST(BatchJobConcurrencyTest, GroupedFilesReplaceFilesButNotLinksOrDirectories) {
  TempDir dir;
  const Generator g = smallInputGenerator();
  writeFile(dir.path() / "old.svg", "old");
  writeFile(dir.path() / "target.svg", "target");
  fs::create_symlink("target.svg", dir.path() / "link.svg");
  fs::create_directory(dir.path() / "dir.svg");
  std::vector<batchJob> jobs;
  for (const std::string value : {"new", "old", "link", "dir"}) {
    jobs.push_back(jobIn(value, 32, jobs.size()));
  }
  std::mutex mu;
  std::vector<std::string> lines;
  const UniqueFd out = openDir(dir.path());
  const auto outcome =
      processConcurrentJobs(Context::Background(), JobsFrom(jobs), {out.get(), g, svg}, 2, nullptr,
                            [&](std::string_view l) {
                              std::lock_guard lock(mu);
                              // Drops the worker's number, which depends on scheduling; so does
                              // the order of the lines, hence the sort below.
                              lines.emplace_back(l.substr(l.find(" failed")));
                            });
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 2);
  EXPECT_EQ(outcome.counts.failed, 2);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       " failed to process \"dir\": failed to write file: is a directory\n",
                       " failed to process \"link\": failed to write file: refusing to write "
                       "through a symbolic link\n"}));
  EXPECT_EQ(readFile(dir.path() / "new.svg"), svgOf(g, "new", 32));
  EXPECT_EQ(readFile(dir.path() / "old.svg"), svgOf(g, "old", 32));
  // The old content shows that nothing was written through link.svg, which points here.
  EXPECT_EQ(readFile(dir.path() / "target.svg"), "target");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.svg"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "dir.svg"));
  // The exact set of names also rules out temporary files left behind by the two failures.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
  EXPECT_EQ(names,
            (std::set<std::string>{"dir.svg", "link.svg", "new.svg", "old.svg", "target.svg"}));
}

TEST(BatchJobConcurrencyTest, AnInterruptPutsEveryCountedJobsFileInPlace) {
  TempDir dir;
  const Generator g = smallInputGenerator();
  std::vector<batchJob> jobs;
  // Large enough that many jobs are still untaken when the tenth one cancels the run; the upper
  // bound on taken below depends on it.
  constexpr int kJobs = 5000;
  for (int i = 0; i < kJobs; ++i) {
    const std::string value = std::string("v").append(std::to_string(i));
    jobs.push_back(jobIn(value, 24, jobs.size()));
  }
  // Interrupted once ten jobs are done: the files of those taken after them are still being
  // made durable when the workers stop.
  const Context ctx = Context::WithCancel();
  // Atomic because workers may report at the same time. As the incremented value itself is
  // compared, exactly one call sees 10 and cancels.
  std::atomic<int> done{0};
  const JobObserver cancelAfterTen = [&](const batchJob&, const JobOutcome&) {
    if (++done == 10) ctx.Cancel();
  };
  const UniqueFd out = openDir(dir.path());
  const auto outcome = processConcurrentJobs(ctx, JobsFrom(jobs), {out.get(), g, svg}, 3, nullptr,
                                             nullptr, cancelAfterTen);
  // The outcome carries counts along with the error, so an interrupted run can still tell what it
  // finished.
  ASSERT_FALSE(outcome.status);
  EXPECT_EQ(outcome.status.error().Message(), "processing interrupted: context canceled");
  // Every job taken was finished and counted (a few fail alone, over the complexity limit).
  EXPECT_GE(outcome.counts.processed, 10);
  EXPECT_LT(outcome.taken, static_cast<uint64_t>(kJobs));
  EXPECT_EQ(static_cast<uint64_t>(outcome.counts.processed + outcome.counts.failed), outcome.taken);
  int64_t inPlace = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename();
    ASSERT_TRUE(name.starts_with("v") && name.ends_with(".svg")) << name;
    // Taking off the four characters of ".svg" gives back the value, so "v12.svg" is compared with
    // the icon of "v12".
    EXPECT_EQ(readFile(e.path()), svgOf(g, name.substr(0, name.size() - 4), 24)) << name;
    ++inPlace;
  }
  // With the checks in the loop, this shows that no counted file is missing and that no file is
  // there uncounted.
  EXPECT_EQ(inPlace, outcome.counts.processed);
}

TEST(BatchJobTest, ReplacesAFileWithTheIconsBytesAndReportsAFailedGeneration) {
  TempDir dir;
  const Generator g = smallInputGenerator();
  writeFile(dir.path() / "alice.png", "old content");
  // Size 0 makes bob fail while alice succeeds. A single worker makes the name "Worker 0" certain
  // and leaves no second one to append to lines at the same time.
  std::vector<batchJob> jobs = {{"alice", "alice.png", 16, 0}, {"bob", "bob.png", 0, 1}};
  std::string lines;
  const UniqueFd out = openDir(dir.path());
  const auto outcome =
      processConcurrentJobs(Context::Background(), JobsFrom(jobs), {out.get(), g, png}, 1, nullptr,
                            [&](std::string_view l) { lines += l; });
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 1);
  EXPECT_EQ(outcome.counts.failed, 1);
  EXPECT_EQ(lines,
            "Worker 0 failed to process \"bob\": failed to generate identicon: quiltmark: invalid "
            "size: must be positive, got 0\n");
  auto icon = g.Generate(Context::Background(), "alice", 16);
  ASSERT_TRUE(icon);
  auto want = icon->ToPNG();
  ASSERT_TRUE(want);
  // Compared as a plain condition, so a mismatch does not print the PNG bytes.
  EXPECT_TRUE(readFile(dir.path() / "alice.png") == std::string(want->begin(), want->end()));
  // Nothing half-written, no temporary files left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"alice.png"});
}

TEST(MakeDirectoriesTest, CreatesParentsAcceptsExistingAndRefusesFiles) {
  TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  // The mask applies to the whole process, so it is put back before any assertion can leave the
  // test. With 022 a requested 0755 stays 0755, whatever mask the test was started with.
  const mode_t oldMask = ::umask(022);
  const Status made = makeDirectories(deep.string() + "/", 0755);
  ::umask(oldMask);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  // A directory that already exists counts as success.
  EXPECT_TRUE(makeDirectories(deep.string(), 0755));
  writeFile(dir.path() / "file", "x");
  const Status st = makeDirectories((dir.path() / "file" / "sub").string(), 0755);
  ASSERT_FALSE(st);
  // The element that is in the way is named.
  EXPECT_EQ(st.error().Message(), "mkdir " + (dir.path() / "file").string() + ": not a directory");
}

}  // namespace
}  // namespace quiltmark::cli
