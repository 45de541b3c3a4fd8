/*
 * Checks the writing half of a batch: several jobs run by workers, one job on its own, and the
 * creation of output directories. Expected image bytes come from calling the generator directly
 * with the same value and size, so no stored images are needed. Failures are checked by their
 * messages and by what is left in the temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "batch_run.hpp"
#include "cli/batch.hpp"
#include "cli/root.hpp"

namespace quiltmark::cli {
namespace {

namespace fs = std::filesystem;
using batchtest::readFile;
using batchtest::TempDir;
using batchtest::writeFile;

// The limit of 10 makes a short value fail: 11 characters are refused, while names such as "alice"
// pass.
Generator smallInputGenerator() {
  Config config = DefaultConfig();
  config.MaxInputLength = 10;
  auto g = NewGeneratorWithConfig(config, 100);
  EXPECT_TRUE(g) << g.error().Message();
  return std::move(*g);
}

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
  for (const std::string value : {"alice", "bob", tooLong.c_str(), "carol"}) {
    jobs.push_back({value, (dir.path() / (value + ".svg")).string(), 32});
  }
  // The callback may run on any of the three worker threads, so appending to the shared string
  // needs the lock.
  std::mutex mu;
  std::string lines;
  const auto outcome = processConcurrentJobs(Context::Background(), jobs, g, FormatFlag("svg"), 3,
                                             nullptr, [&](std::string_view l) {
                                               std::lock_guard lock(mu);
                                               lines += l;
                                             });
  // A failed value does not make the whole run fail: the status stays good and the failure shows
  // up in the counts.
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.counts.processed, 3);
  EXPECT_EQ(outcome.counts.failed, 1);
  const std::string reason =
      " failed to process \"" + tooLong +
      "\": failed to generate identicon: quiltmark: InputLength of 11 exceeds configured limit "
      "of 10\n";
  // Which worker takes the bad value depends on scheduling, so its number is skipped and just the
  // start and end of the line are compared.
  ASSERT_TRUE(lines.starts_with("Worker ")) << lines;
  EXPECT_TRUE(lines.ends_with(reason)) << lines;
  EXPECT_EQ(lines.find('\n'), lines.size() - 1) << lines;  // one line

  EXPECT_FALSE(fs::exists(dir.path() / (tooLong + ".svg")));
  for (const std::string value : {"alice", "bob", "carol"}) {
    EXPECT_EQ(readFile(dir.path() / (value + ".svg")), svgOf(g, value, 32)) << value;
  }
}

TEST(BatchJobTest, ReplacesAnExistingFileAndReportsWhatFailed) {
  TempDir dir;
  const Generator g = smallInputGenerator();
  const fs::path out = dir.path() / "alice.png";
  writeFile(out, "old content");
  ASSERT_TRUE(processJob({"alice", out.string(), 16}, g, FormatFlag("png")));
  const std::string png = readFile(out);
  // A PNG file starts with the byte 0x89; the three letters follow it at offset 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto icon = g.Generate(Context::Background(), "alice", 16);
  ASSERT_TRUE(icon);
  auto want = icon->ToPNG();
  ASSERT_TRUE(want);
  EXPECT_TRUE(png == std::string(want->begin(), want->end()));

  struct Case {
    batchJob job;
    std::string prefix;
  };
  // The first two jobs fail on writing, because the parent folder is missing or the target is
  // itself a directory. The third fails in the generator, since size 0 is not positive.
  const std::vector<Case> cases = {
      {{"alice", (dir.path() / "missing" / "a.svg").string(), 16}, "failed to write file: "},
      {{"alice", dir.path().string(), 16}, "failed to write file: "},
      {{"alice", (dir.path() / "a.svg").string(), 0},
       "failed to generate identicon: quiltmark: invalid size: must be positive, got 0"},
  };
  for (const auto& c : cases) {
    const Status st = processJob(c.job, g, FormatFlag("svg"));
    ASSERT_FALSE(st) << c.job.outputPath;
    EXPECT_TRUE(st.error().Message().starts_with(c.prefix)) << st.error().Message();
  }
  // Nothing half-written, no temporary files left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // The one name left is the file written first, so the refused size left no "a.svg" behind.
  EXPECT_EQ(names, std::vector<std::string>{"alice.png"});
}

TEST(MakeDirectoriesTest, CreatesParentsAcceptsExistingAndRefusesFiles) {
  TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  // The mask is fixed because it decides the resulting mode: 0755 under 022 stays 0755, but under
  // 077 it would be 0700. It applies to the whole process, so it is restored before an assertion
  // can leave the test.
  const mode_t oldMask = ::umask(022);
  const Status made = makeDirectories(deep.string() + "/", 0755);
  ::umask(oldMask);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  // Directories that already exist count as success.
  EXPECT_TRUE(makeDirectories(deep.string(), 0755));
  writeFile(dir.path() / "file", "x");
  // "file" is a regular file, so no directory can be made below it.
  const Status st = makeDirectories((dir.path() / "file" / "sub").string(), 0755);
  ASSERT_FALSE(st);
  // The element that is in the way is named.
  EXPECT_EQ(st.error().Message(), "mkdir " + (dir.path() / "file").string() + ": not a directory");
}

}  // namespace
}  // namespace quiltmark::cli
