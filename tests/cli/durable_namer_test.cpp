/*
 * Stages files with StageFile, hands each to a DurableNamer with a callback, then checks both the
 * reported outcomes and what the directory holds. The hand helper joins the first two steps, and
 * an Outcomes object collects the results under ids the test chose. A file's outcome can be relied
 * on only once Drain has returned or the namer has been destroyed, so the tests look at results
 * after one of these. The test parameter flips a setting that lies outside the namer, which is why
 * it is set before any file is staged.
 */
#include "cli/durable_namer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/process_runner.hpp"
#include "cli/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Sorted because directory iteration has no fixed order. Hidden names are included, so a leftover
// temporary file shows up in a comparison.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// EXPECT is used because ASSERT needs a function returning void; after a failure the caller still
// gets the empty descriptor.
UniqueFd openDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd) << dir;
  return fd;
}

// The span only borrows the characters, so they must stay alive while it is in use.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Outcomes by the order in which files were handed over; any thread may add one.
struct Outcomes {
  std::mutex mu;
  std::vector<std::pair<int, std::string>> got;  // id, error message or ""
  // The callback keeps a pointer to this object, so the Outcomes must outlive the namer that may
  // still call it; the tests declare it first for that reason.
  DurableNamer::Done sink(int id) {
    return [this, id](Status st, int) {
      std::lock_guard lock(mu);
      got.emplace_back(id, st ? "" : st.error().Message());
    };
  }
};

// Every test runs on both ways of making a file: unnamed (where the file system allows) and
// under a hidden temporary name.
class DurableNamerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::SetUnnamedFiles(GetParam()); }
  // Set back to true whatever the parameter was, so that a later test does not inherit the named
  // variant.
  void TearDown() override { detail::SetUnnamedFiles(true); }

  // Writes a file and hands it over; a file that cannot even be written fails the test.
  static void hand(DurableNamer& namer, int dirFd, Outcomes& outcomes, int id,
                   std::string_view name, std::string_view data) {
    auto staged = StageFile(dirFd, name, bytes(data), 0644);
    // A failed ASSERT leaves only this helper, not the test; the id is then missing from the
    // outcomes.
    ASSERT_TRUE(staged) << staged.error().error.Message();
    namer.Hand(std::move(*staged), outcomes.sink(id));
  }
};
class DurableNamerConcurrencyTest : public DurableNamerTest {};

TEST_P(DurableNamerTest, NamesEveryFileAndReportsEachInTheOrderHandedOver) {
  TempDir dir;
  WriteFile(dir / "old.svg", "old");
  WriteFile(dir / "target.txt", "keep");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.svg").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  const UniqueFd dirFd = openDir(dir.path());
  Outcomes outcomes;
  {
    DurableNamer namer(dirFd.get(), 100);
    hand(namer, dirFd.get(), outcomes, 0, "new.svg", "first");
    // The umask belongs to the whole process, so it is changed for this one file only. 0644
    // without the bits of 027 gives the 0640 expected below.
    const mode_t old = ::umask(027);
    hand(namer, dirFd.get(), outcomes, 1, "old.svg", "replaced");
    ::umask(old);
    hand(namer, dirFd.get(), outcomes, 2, "link.svg", "x");
    hand(namer, dirFd.get(), outcomes, 3, "sub", "x");
    hand(namer, dirFd.get(), outcomes, 4, "new.svg", "second");  // the later file of a name wins
    namer.Drain();
    using Got = std::vector<std::pair<int, std::string>>;
    // Declared after the namer, so the lock is released before the namer is destroyed; a callback
    // made during destruction could not take the mutex otherwise.
    std::lock_guard lock(outcomes.mu);
    // The two refused files keep their places in the sequence: a failure is neither reported early
    // nor stops the files after it.
    EXPECT_EQ(outcomes.got, (Got{{0, ""},
                                 {1, ""},
                                 {2, "refusing to write through a symbolic link"},
                                 {3, "is a directory"},
                                 {4, ""}}));
  }
  EXPECT_EQ(ReadFile(dir / "new.svg"), "second");
  EXPECT_EQ(ReadFile(dir / "old.svg"), "replaced");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "old.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replacement's own mode
  EXPECT_EQ(ReadFile(dir / "target.txt"), "keep");
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"link.svg", "new.svg", "old.svg", "sub", "target.txt"}));
  EXPECT_TRUE(entries(dir / "sub").empty());
}

TEST_P(DurableNamerTest, StoppingNamesAndReportsWhatWasHandedOver) {
  TempDir dir;
  const UniqueFd dirFd = openDir(dir.path());
  Outcomes outcomes;
  {
    // There is no Drain here: the end of the block destroys the namer, and that alone has to
    // finish all ten files.
    DurableNamer namer(dirFd.get(), 100);
    for (int i = 0; i < 10; ++i) {
      hand(namer, dirFd.get(), outcomes, i, std::string("f").append(std::to_string(i)),
           std::to_string(i));
    }
  }
  // Read without the lock, since the namer is gone and no callback can still be running.
  ASSERT_EQ(outcomes.got.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(outcomes.got[i], std::make_pair(i, std::string()));
    EXPECT_EQ(ReadFile(dir / (std::string("f").append(std::to_string(i)))), std::to_string(i));
  }
  EXPECT_EQ(entries(dir.path()).size(), 10u);  // no temporary files
}

TEST_P(DurableNamerConcurrencyTest, ManyWritersShareOneNamerWithFewFilesWaiting) {
  TempDir dir;
  const UniqueFd dirFd = openDir(dir.path());
  constexpr int kThreads = 6;
  constexpr int kFiles = 150;
  Outcomes outcomes;
  std::atomic<int> reportedBeforeDrain{0};
  {
    // So few may wait that handing over has to wait for naming again and again.
    DurableNamer namer(dirFd.get(), 3);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // The loop variable t is copied because it changes while the thread runs; everything else is
      // shared by reference and outlives the join.
      writers.emplace_back([&, t] {
        for (int i = 0; i < kFiles; ++i) {
          // Ids do not overlap between writers, and dividing by kFiles gives the writer back: t =
          // 2, i = 7 makes 307, and 307 / 150 is 2. That file holds 107 times the letter c, so
          // mixed-up or cut contents would be noticed.
          const int id = t * kFiles + i;
          hand(namer, dirFd.get(), outcomes, id,
               std::string("t").append(std::to_string(id)).append(".svg"),
               std::string(100 + i, 'a' + t));
        }
        namer.Drain();
        // Every file this writer handed over has been reported by now.
        std::lock_guard lock(outcomes.mu);
        int mine = 0;
        for (const auto& [id, error] : outcomes.got) mine += id / kFiles == t;
        reportedBeforeDrain += mine == kFiles;
      });
    }
    // The writers use the namer, so they must be joined before the block ends and destroys it.
    for (auto& w : writers) w.join();
  }
  EXPECT_EQ(reportedBeforeDrain.load(), kThreads);
  ASSERT_EQ(outcomes.got.size(), static_cast<size_t>(kThreads * kFiles));
  // 900 outcomes with 900 different ids mean that each file was reported exactly once.
  std::set<int> ids;
  for (const auto& [id, error] : outcomes.got) {
    EXPECT_EQ(error, "") << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kFiles));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(
          ReadFile(dir / std::string("t").append(std::to_string(t * kFiles + i)).append(".svg")),
          std::string(100 + i, 'a' + t));
    }
  }
  EXPECT_EQ(entries(dir.path()).size(), static_cast<size_t>(kThreads * kFiles));
}

// The returned text becomes the last part of the test's name, so it has to be unique and made of
// plain letters.
std::string pathName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Unnamed" : "NamedTemporary";
}

INSTANTIATE_TEST_SUITE_P(Paths, DurableNamerTest, ::testing::Bool(), pathName);
INSTANTIATE_TEST_SUITE_P(Paths, DurableNamerConcurrencyTest, ::testing::Bool(), pathName);

}  // namespace
}  // namespace quiltmark::cli
