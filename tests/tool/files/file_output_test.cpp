#include "tool/files/file_output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "support/process_runner.hpp"
#include "tool/files/file_staging.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every test runs on both ways of making a file: unnamed (where the file system allows) and
// under a hidden temporary name.
class WriterPathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::SetUnnamedFiles(GetParam()); }
  void TearDown() override { detail::SetUnnamedFiles(true); }
};
class FileOutputTest : public WriterPathTest {};
class FileOutputConcurrencyTest : public WriterPathTest {};

std::string pathName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Unnamed" : "NamedTemporary";
}

TEST_P(FileOutputTest, CreatesAndReplacesWithModeLessUmask) {
  TempDir dir;
  const std::string path = dir / "a.svg";
  mode_t old = ::umask(027);
  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("first")));
  ::umask(old);
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(modeOf(path), 0640u);

  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("second, longer")));
  EXPECT_EQ(ReadFile(path), "second, longer");
  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("")));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.svg"});
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

constexpr uid_t kNobody = 65534;

// Runs `body` as a user whom permission bits bind: in this process, unless it is root; then in
// a child process as nobody (uid and gid 65534, no other groups). Gives what `body` gives.
std::string asUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(2);
    }
    const std::string out = body();
    const bool sent =
        ::write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

// A file replaced keeps what writing into it in place would have kept: its permission bits,
// and its owner and group where the writer may give them (root may).
TEST_P(FileOutputTest, AReplacedFileKeepsItsPermissionBitsOwnerAndGroup) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  for (const mode_t mode : {0600u, 0640u, 0751u, 0644u}) {
    SCOPED_TRACE(mode);
    const std::string path = dir / "a.svg";
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    const struct stat before = statOf(path);
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new")));
    const struct stat after = statOf(path);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.svg"});
}

// An ACL in the form the kernel keeps it as an extended attribute: a version, then (tag,
// permissions, id) entries in order of tag and id, every number little-endian.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xffffffff;

std::string aclXattr(std::initializer_list<AclEntry> entries) {
  std::string out;
  const auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

// The file's access ACL, or "" for none.
std::string aclOf(const std::string& path) {
  char buf[1024];
  const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// A replaced file keeps its ACL, or its lack of one, as writing in place would: its bits alone
// would give the owning group what the mask allows, and the directory's default ACL would
// give a file that had none one of its own.
TEST_P(FileOutputTest, AReplacedFileKeepsItsAccessAclOrItsLackOfOne) {
  TempDir dir;
  const std::string acl = aclXattr({{kUserObj, 6, kNoId},
                                    {kUser, 4, kNobody},
                                    {kGroupObj, 0, kNoId},
                                    {kMask, 4, kNoId},
                                    {kOther, 0, kNoId}});
  const std::string withAcl = dir / "acl.svg";
  const std::string without = dir / "plain.svg";
  WriteFile(withAcl, "old");
  WriteFile(without, "old");
  ASSERT_EQ(::chmod(without.c_str(), 0600), 0);
  if (::setxattr(withAcl.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system of the temporary folder keeps no ACLs";
  }
  ASSERT_EQ(modeOf(withAcl), 0640u);
  const std::string inherited = aclXattr({{kUserObj, 6, kNoId},
                                          {kUser, 6, kNobody - 1},
                                          {kGroupObj, 4, kNoId},
                                          {kMask, 6, kNoId},
                                          {kOther, 0, kNoId}});
  ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", inherited.data(),
                       inherited.size(), 0),
            0);
  for (const auto& path : {withAcl, without}) {
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new"))) << path;
    EXPECT_EQ(ReadFile(path), "new");
  }
  EXPECT_EQ(aclOf(withAcl), acl);
  EXPECT_EQ(modeOf(withAcl), 0640u);
  EXPECT_EQ(aclOf(without), "");
  EXPECT_EQ(modeOf(without), 0600u);
}

// A regular file that the writer could not open for writing is refused with what that open
// would say, and left as it was; one it could is replaced, keeping what the writer may keep.
TEST_P(FileOutputTest, AFileTheWriterMayNotWriteIsRefusedAndLeftAsItWas) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // nobody may add files
  struct Case {
    std::string name;
    mode_t mode;
    bool others;  // the file is root's (only where the tests run as root)
    std::string error;
  };
  std::vector<Case> cases = {
      {"ro.svg", 0444, false, "open: permission denied"},
      {"own.svg", 0600, false, ""},
  };
  if (::geteuid() == 0) {
    cases.push_back({"roots.svg", 0644, true, "open: permission denied"});
    // Writable by all: replaced, but the writer may not give it to root or root's group.
    cases.push_back({"shared.svg", 0666, true, ""});
  }
  for (const auto& c : cases) {
    WriteFile(dir / c.name, "old");
    ASSERT_EQ(::chmod((dir / c.name).c_str(), c.mode), 0);
    if (::geteuid() == 0 && !c.others) {
      ASSERT_EQ(::chown((dir / c.name).c_str(), kNobody, kNobody), 0);
    }
  }
  const std::string got = asUnprivileged([&] {
    std::string out;
    for (const auto& c : cases) {
      const auto st = WriteFileAtomic(dir / c.name, std::string_view("new"));
      out += c.name + ": " + (st ? "" : st.error().Message()) + "\n";
    }
    return out;
  });
  std::string want;
  for (const auto& c : cases) want += c.name + ": " + c.error + "\n";
  EXPECT_EQ(got, want);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFile(dir / c.name), c.error.empty() ? "new" : "old");
    const struct stat st = statOf(dir / c.name);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(st.st_uid, c.others && !c.error.empty() ? 0 : kNobody);
    }
  }
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDir(dir.path()), names);  // no temporary left
}

// Where the system refuses to link an unnamed file through its descriptor, its /proc entry is
// linked instead, for a new name and for a replacement alike.
TEST(FileOutputLinkTest, UnnamedFilesAreNamedThroughProcWhereTheDescriptorCannotBe) {
  detail::SetLinkThroughDescriptor(false);
  TempDir dir;
  const auto first = WriteFileAtomic(dir / "a.svg", std::string_view("first"));
  const auto second = WriteFileAtomic(dir / "a.svg", std::string_view("second"));
  detail::SetLinkThroughDescriptor(true);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(ReadFile(dir / "a.svg"), "second");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.svg"});
}

TEST_P(FileOutputTest, RefusesAFinalSymbolicLinkAndLeavesLinkAndTargetAlone) {
  TempDir dir;
  WriteFile(dir / "target.txt", "keep");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.svg").c_str()), 0);
  ASSERT_EQ(::symlink("missing.txt", (dir / "dangling.svg").c_str()), 0);
  for (const char* name : {"link.svg", "dangling.svg"}) {
    SCOPED_TRACE(name);
    auto st = WriteFileAtomic(dir / name, std::string_view("new"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "refusing to write through a symbolic link");
  }
  EXPECT_EQ(ReadFile(dir / "target.txt"), "keep");
  char buf[64] = {};
  ASSERT_GT(::readlink((dir / "link.svg").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "target.txt");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"dangling.svg", "link.svg", "target.txt"}));
}

TEST_P(FileOutputTest, FailuresLeaveNothingBehind) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFile(dir / "plain", "x");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir / "sub", "is a directory"},
      {dir / "sub/", "is a directory"},
      {dir / "sub/..", "is a directory"},
      {dir / "missing/x.svg", "create temporary file: no such file or directory"},
      {dir / "plain/x.svg", "create temporary file: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto st = WriteFileAtomic(c.path, std::string_view("data"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"plain", "sub"}));
  EXPECT_TRUE(ListDir(dir / "sub").empty());
}

TEST_P(FileOutputTest, UnwritableDirectoryKeepsTheOldFile) {
  TempDir dir;
  WriteFile(dir / "old.svg", "old");
  const std::string big(1 << 20, 'x');
  // A read-only directory makes the temporary file impossible (unless running privileged).
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  auto st = WriteFileAtomic(dir / "old.svg", std::string_view(big));
  ::chmod(dir.path().c_str(), 0755);
  if (st) GTEST_SKIP() << "running with privileges that ignore directory permissions";
  EXPECT_EQ(st.error().Message(), "create temporary file: permission denied");
  EXPECT_EQ(ReadFile(dir / "old.svg"), "old");
}

TEST_P(FileOutputTest, FailedWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
  TempDir dir;
  WriteFile(dir / "old.svg", "old");
  // A file-size limit makes the write itself fail, whatever the privileges.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = WriteFileAtomic(dir / "old.svg", std::string_view(std::string(100000, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write: file too large");
  EXPECT_EQ(ReadFile(dir / "old.svg"), "old");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"old.svg"});
}

TEST_P(FileOutputConcurrencyTest, ConcurrentWritersNeverLeavePartialFiles) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::thread> threads;
  std::vector<std::string> payloads;
  for (int t = 0; t < kThreads; ++t) payloads.push_back(std::string(4096 + t * 1000, 'a' + t));
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Every thread writes the shared file and one of its own.
        EXPECT_TRUE(WriteFileAtomic(dir / "shared.svg", std::string_view(payloads[t])));
        EXPECT_TRUE(WriteFileAtomic(dir / ("own" + std::to_string(t) + ".svg"),
                                    std::string_view(payloads[t])));
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string shared = ReadFile(dir / "shared.svg");
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), shared), payloads.end());
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ReadFile(dir / ("own" + std::to_string(t) + ".svg")), payloads[t]);
  }
  EXPECT_EQ(ListDir(dir.path()).size(), static_cast<std::size_t>(kThreads + 1));
}

// A named temporary file is locked while its writer is at work on it, so a cleanup meanwhile
// (another run starting in the same directory) keeps it, whatever process id its name holds;
// one that its writer left behind is removed.
TEST(StaleTemporariesTest, ATemporaryBeingWrittenIsKeptAndOneLeftBehindIsRemoved) {
  detail::SetUnnamedFiles(false);
  TempDir dir;
  const UniqueFd dirFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd);
  const std::string_view data = "new";
  auto staged = StageFile(
      dirFd.get(), "a.svg",
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0644);
  ASSERT_TRUE(staged);
  ASSERT_FALSE(staged->tmp.empty());
  WriteFile(dir / (".b.svg.tmp-" + std::to_string(::getpid()) + "-7-0123abcd"), "partial");
  EXPECT_EQ(RemoveStaleTemporaries(dirFd.get()), 1u);
  const auto named = NameFile(dirFd.get(), *staged);
  detail::SetUnnamedFiles(true);
  ASSERT_TRUE(named) << named.error().error.Message();
  EXPECT_EQ(ReadFile(dir / "a.svg"), "new");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.svg"});
}

INSTANTIATE_TEST_SUITE_P(Paths, FileOutputTest, ::testing::Bool(), pathName);
INSTANTIATE_TEST_SUITE_P(Paths, FileOutputConcurrencyTest, ::testing::Bool(), pathName);

}  // namespace
}  // namespace quiltmark::cli
