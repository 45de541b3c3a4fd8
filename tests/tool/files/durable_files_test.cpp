/*
 * Checks that files written into a directory appear under their names only when whole, and that
 * each write is reported through a callback. A DurableFiles takes the writes of one writer and
 * shares a Flusher with others; Finish waits until its writes are reported. The directory
 * descriptor, the outcomes and the flusher are declared before the DurableFiles that uses them, so
 * they are destroyed after it. Two parameters run each test over both ways of making a file and
 * both ways of naming it.
 */
#include "tool/files/durable_files.hpp"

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
#include <tuple>
#include <vector>

#include "support/process_runner.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The returned object owns the descriptor. The flusher and the writers get only its number, so the
// tests keep it in a variable until both are gone.
UniqueFd openDir(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd) << dir;
  return fd;
}

// This is a view, not a copy. Some tests pass temporary strings, so Write has to be done with the
// bytes when it returns.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Outcomes in the order they were reported; any thread may add one.
struct Outcomes {
  std::mutex mu;
  std::vector<std::pair<size_t, std::string>> got;  // id, error message or ""
  // The callback holds a pointer to this object, which must stay in place until no more reports
  // can come.
  DurableFiles::Done sink() {
    return [this](size_t id, Status st, bool, uint64_t) {
      std::lock_guard lock(mu);
      got.emplace_back(id, st ? "" : st.error().Message());
    };
  }
};

// Every test runs on both ways of making a file: unnamed (where the file system allows) and
// under a hidden temporary name; and with the files named by their writers and by the
// flusher's own thread.
class DurableFilesTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  // The setting lies outside the test object, so TearDown puts it back for the tests that follow.
  void SetUp() override { detail::SetUnnamedFiles(std::get<0>(GetParam())); }
  void TearDown() override { detail::SetUnnamedFiles(true); }
  static bool flusherNames() { return std::get<1>(GetParam()); }
};
// A suite name of its own lets the tests with threads be chosen or left out by a filter.
class DurableFilesConcurrencyTest : public DurableFilesTest {};

TEST_P(DurableFilesTest, NamesEveryFileAndReportsEachInWriteOrder) {
  TempDir dir;
  WriteFile(dir / "old.svg", "old");
  ASSERT_EQ(::chmod((dir / "old.svg").c_str(), 0600), 0);
  WriteFile(dir / "target.txt", "keep");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.svg").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  const UniqueFd dirFd = openDir(dir.path());
  Outcomes outcomes;
  Flusher flusher(dirFd.get(), flusherNames());
  DurableFiles files(dirFd.get(), flusher, 100, outcomes.sink());
  files.Write(0, "new.svg", bytes("first"));
  // A mask of 027 would turn a usual mode of 0666 into 0640, so the 0600 checked below tells the
  // replaced file's mode from one made by the mask.
  const mode_t old = ::umask(027);
  files.Write(1, "old.svg", bytes("replaced"));
  ::umask(old);
  files.Write(2, "link.svg", bytes("x"));
  files.Write(3, "sub", bytes("x"));
  files.Write(4, "..", bytes("x"));            // not even written: reported at once
  files.Write(5, "new.svg", bytes("second"));  // the later file of a name wins
  files.Finish();
  using Got = std::vector<std::pair<size_t, std::string>>;
  Got got = outcomes.got;
  ASSERT_EQ(got.size(), 6u);
  // Id 4 is refused at once, so it comes ahead of the writes made before it. It is taken out here,
  // and the rest must be in write order.
  EXPECT_EQ(got.front(), std::make_pair(size_t{4}, std::string("is a directory")));
  got.erase(got.begin());
  EXPECT_EQ(got, (Got{{0, ""},
                      {1, ""},
                      {2, "refusing to write through a symbolic link"},
                      {3, "is a directory"},
                      {5, ""}}));
  // Id 0 was reported as a success as well, although id 5 then replaced its file: each write has
  // its own outcome.
  EXPECT_EQ(ReadFile(dir / "new.svg"), "second");
  EXPECT_EQ(ReadFile(dir / "old.svg"), "replaced");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "old.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the mode of the file it replaced
  EXPECT_EQ(ReadFile(dir / "target.txt"), "keep");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"link.svg", "new.svg", "old.svg", "sub", "target.txt"}));
  EXPECT_TRUE(ListDir(dir / "sub").empty());
}

TEST_P(DurableFilesTest, DroppedFilesLeaveNothingButWholeNamedOnes) {
  TempDir dir;
  const UniqueFd dirFd = openDir(dir.path());
  Outcomes outcomes;
  {
    // The inner block ends the writer and then the flusher, so the outcomes below are read when no
    // thread can add to them.
    Flusher flusher(dirFd.get(), flusherNames());
    DurableFiles files(dirFd.get(), flusher, 100, outcomes.sink());
    // Each file's content is the number in its name, so any file found later can be checked by
    // itself: "f7" must hold "7".
    for (size_t i = 0; i < 20; ++i) {
      files.Write(i, std::string("f").append(std::to_string(i)), bytes(std::to_string(i)));
    }
  }  // dropped without Finish
  // Whatever was reported is there; whatever is there is whole; no temporary is left.
  for (const auto& [id, error] : outcomes.got) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(ReadFile(dir / std::string("f").append(std::to_string(id))), std::to_string(id));
  }
  // The number of files is not checked, as the drop may come before some of them are named.
  for (const auto& name : ListDir(dir.path())) {
    ASSERT_TRUE(name.starts_with("f")) << name;
    EXPECT_EQ(ReadFile(dir / name), name.substr(1));
  }
}

TEST_P(DurableFilesConcurrencyTest, ManyWritersShareOneFlusherWithFewFilesOpen) {
  TempDir dir;
  const UniqueFd dirFd = openDir(dir.path());
  constexpr int kThreads = 6;
  constexpr size_t kFiles = 150;
  // The vector gets its full size at once, because an Outcomes holds a mutex and cannot be moved
  // if the vector grows.
  std::vector<Outcomes> outcomes(kThreads);
  {
    Flusher flusher(dirFd.get(), flusherNames());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value; by reference, a thread could see it after the loop
      // has moved on.
      writers.emplace_back([&, t] {
        // So few may be open that writing has to wait for flushes again and again.
        DurableFiles files(dirFd.get(), flusher, 3, outcomes[t].sink());
        for (size_t i = 0; i < kFiles; ++i) {
          // The numbers of the writers do not overlap: file 5 of writer 2 is "t305". Its content
          // is 105 times the letter "c", so a mix-up of writers or files shows in the letter or
          // the length.
          const std::string name = std::string("t").append(std::to_string(t * kFiles + i));
          files.Write(i, name, bytes(std::string(100 + i, static_cast<char>('a' + t))));
        }
        files.Finish();
      });
    }
    // The writers use the flusher by reference, so they are joined before the block ends it.
    for (auto& w : writers) w.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(outcomes[t].got.size(), kFiles);
    for (size_t i = 0; i < kFiles; ++i) {
      // Order is promised only within one writer, so each has its own list.
      EXPECT_EQ(outcomes[t].got[i], std::make_pair(i, std::string()));  // in write order
      ASSERT_EQ(ReadFile(dir / std::string("t").append(std::to_string(t * kFiles + i))),
                std::string(100 + i, static_cast<char>('a' + t)));
    }
  }
  // Exactly 900 entries also means that no temporary file is left.
  EXPECT_EQ(ListDir(dir.path()).size(), static_cast<size_t>(kThreads) * kFiles);
}

std::string pathName(const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
  // Test names may hold only letters, digits and underscores, so the pair is spelled out: (true,
  // false) becomes "Unnamed_NamedByWriter".
  return std::string(std::get<0>(info.param) ? "Unnamed" : "NamedTemporary") +
         (std::get<1>(info.param) ? "_NamedByFlusher" : "_NamedByWriter");
}

// Two Bool generators combine to four pairs, so each test of the suite runs four times.
INSTANTIATE_TEST_SUITE_P(Paths, DurableFilesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), pathName);
INSTANTIATE_TEST_SUITE_P(Paths, DurableFilesConcurrencyTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), pathName);

}  // namespace
}  // namespace quiltmark::cli
