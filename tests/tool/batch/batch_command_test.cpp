// The batch command end to end: the built tool in a fresh directory with its own HOME.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/hash.hpp"
#include "quiltmark/generator.hpp"
#include "tool/batch/batch_run.hpp"

namespace quiltmark::cli {
namespace {

namespace fs = std::filesystem;
using namespace quiltmark::cli::batchtest;

// Each test gets a fixture of its own, and with it a temporary directory that is the tool's
// working directory. HOME, in.txt and out all lie inside it, so the relative names on the command
// lines and the absolute paths used by the checks mean the same files.
class BatchCommandTest : public ::testing::Test {
 protected:
  // HOME is made here but out is not, which lets a test tell whether the tool got as far as
  // creating its output directory.
  void SetUp() override { fs::create_directories(home()); }

  fs::path home() const { return tmp_.path() / "home"; }
  fs::path cwd() const { return tmp_.path(); }
  fs::path out() const { return tmp_.path() / "out"; }

  ToolRun run(std::vector<std::string> args) { return runTool(cwd(), args, cleanEnv(home())); }
  // Overwrites in.txt on each call but leaves out as it is, so a second batch in one test adds to
  // the files of the first unless the test removes them in between.
  ToolRun batch(const std::string& input, std::vector<std::string> extra = {}) {
    writeFile(cwd() / "in.txt", input);
    std::vector<std::string> args{"batch", "in.txt", "--output-dir", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // What `generate` prints for the value with the same options.
  std::string generated(const std::string& value, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"generate", value};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(args);
    // A helper that returns a value cannot use the ASSERT macros, which need a void function. A
    // failed generate is therefore recorded here and the caller goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Lists hidden names too, so a comparison with an exact set also catches temporary files left
  // behind. A missing directory and an empty one both give an empty set; tests that must tell them
  // apart also check is_directory.
  std::set<std::string> files() const {
    std::set<std::string> names;
    // Iterating over a directory that does not exist would throw and end the test with an
    // unrelated error.
    if (!fs::exists(out())) return names;
    for (const auto& e : fs::directory_iterator(out())) names.insert(e.path().filename());
    return names;
  }

  TempDir tmp_;
};

TEST_F(BatchCommandTest, RefusesBadOptionsBeforeCreatingAnything) {
  writeFile(cwd() / "in.txt", "alice\n");
  const ToolRun noDir = run({"batch", "in.txt"});
  EXPECT_EQ(noDir.status, 1);
  EXPECT_NE(noDir.err.find("output-dir"), std::string::npos) << noDir.err;
  EXPECT_TRUE(noDir.out.empty());

  // Zero and a negative number are both refused, and the message repeats the value as it was
  // given.
  for (const std::string n : {"0", "-3"}) {
    const ToolRun zero = run({"batch", "in.txt", "-d", "out", "--concurrency", n});
    EXPECT_EQ(zero.status, 1);
    EXPECT_TRUE(zero.err.starts_with("Error: concurrency must be positive, got " + n + "\n"))
        << zero.err;
  }
  // The two values lie just outside the accepted range of 1 to 100, one at each end.
  for (const std::string quality : {"0", "101"}) {
    const ToolRun bad = run({"batch", "in.txt", "-d", "out", "--webp-quality", quality});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("Error: webp-quality must be between 1 and 100, got " +
                                    quality + "\nUsage:\n"))
        << bad.err;
  }
  // The match is exact: another algorithm's name, a capital letter and an empty argument are all
  // refused.
  for (const std::string by : {"sha1", "Hash", ""}) {
    const ToolRun bad = run({"batch", "in.txt", "-d", "out", "--name-by", by});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("Error: invalid --name-by \"" + by +
                                    "\": expected \"value\" or \"hash\"\nUsage:\n"))
        << bad.err;
    EXPECT_TRUE(bad.out.empty());
  }
  // Checked once after all the refusals, since out would still be there if one of the runs above
  // had made it.
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BatchCommandTest, AHugeConcurrencyRunsWithAWorkerPerJob) {
  // Neither the cache (100 entries per worker) nor the pool may size itself up front by it.
  const ToolRun r = batch("alice\nbob\n", {"--concurrency", "2000000000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Batch processing complete: 2 succeeded, 0 failed\n");
  EXPECT_EQ(files(), (std::set<std::string>{"alice.svg", "bob.svg"}));
}

TEST_F(BatchCommandTest, WorkersThatCannotAllStartFailTheRunBeforeAnyFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
  std::string input;
  // As many distinct values as workers asked for. With fewer values, a pool that starts at most
  // one worker per job would stay small and fit into the limit.
  for (int i = 0; i < 500; ++i) input.append("v").append(std::to_string(i)).append("\n");
  writeFile(cwd() / "in.txt", input);
  // 256 MiB of address space holds far fewer than 500 thread stacks.
  const ToolRun r = runToolLimited(cwd(), {"batch", "in.txt", "-d", "out", "-c", "500"},
                                   cleanEnv(home()), {RLIMIT_AS, rlim_t{256} << 20});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: failed to start workers: resource temporarily unavailable\n"))
      << r.err.substr(0, 300);
  // The directory is made before the workers start, so it exists, but it must be empty: no job may
  // run until the whole pool is up.
  EXPECT_TRUE(fs::is_directory(out()));
  EXPECT_TRUE(files().empty());
#endif
}

TEST_F(BatchCommandTest, EmptyInputsEndQuietlyWithTheDirectoryMade) {
  // A file with no bytes and one whose lines hold nothing but blanks, tabs and carriage returns
  // are treated alike. The second pass also finds the directory already there, which is no error.
  for (const std::string content : {"", "\n \n\t\r\n   "}) {
    const ToolRun r = batch(content);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "No valid entries found in input file\n");
    EXPECT_TRUE(fs::is_directory(out()));
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(BatchCommandTest, AMissingInputFileFailsAfterTheDirectoryIsMade) {
  // Unlike a refused option, a missing input is noticed after the output directory was created.
  // The nested path shows that parent directories are created as well.
  const ToolRun r = run({"batch", "missing.txt", "-d", "made/deep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(
      "Error: failed to open input file: open missing.txt: no such file or directory\n"))
      << r.err;
  EXPECT_TRUE(fs::is_directory(cwd() / "made" / "deep"));
}

TEST_F(BatchCommandTest, NamesFilesAfterTrimmedValuesWithTheBytesOfGenerate) {
  // Longer than a file name may get: the expected name keeps the first 200 of the 300 letters and
  // then adds the extension.
  const std::string letters(300, 'q');
  // Two characters of three bytes each in UTF-8. The expected name has one underscore for the
  // whole run of six bytes, not one for each byte or character.
  const std::string nonAscii = "\xe5\xbc\xa0\xe4\xbc\x9f";
  const ToolRun r =
      batch("  John Smith \r\njane@example.com\r\n\r\n" + letters + "\n" + nonAscii + "\n",
            {"--size", "48"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Batch processing complete: 4 succeeded, 0 failed\n");
  // The values here are what remains after trimming. The first input line holds blanks on both
  // sides and a carriage return, and none of them may reach the name or the icon. The blank line
  // between the entries is not counted, which leaves four values.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"John Smith", "John_Smith.svg"},
      {"jane@example.com", "jane_at_example.com.svg"},
      {letters, std::string(200, 'q') + ".svg"},
      {nonAscii, "_.svg"},
  };
  std::set<std::string> names;
  for (const auto& [value, file] : want) {
    names.insert(file);
    // The icon must come from the full trimmed value and not from its file name. For the 300
    // letters, an icon made from the 200 that are kept would differ.
    EXPECT_EQ(readFile(out() / file), generated(value, {"--size", "48"})) << value;
  }
  EXPECT_EQ(files(), names);
}

TEST_F(BatchCommandTest, RasterFilesEndInTheirExtensionAndMatchGenerate) {
  for (const std::vector<std::string>& format : {std::vector<std::string>{"--format", "png"},
                                                 {"--format", "webp"},
                                                 {"--format", "webp", "--webp-quality", "60"}}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    // The last two formats write the same file names, so files left from the pass before could
    // hide a run that wrote nothing, and the PNG files would spoil the exact comparison of names.
    fs::remove_all(out());
    std::vector<std::string> options = format;
    // From here options holds what batch and generate are both given; the concurrency is added to
    // a copy for batch alone.
    options.insert(options.end(), {"--size", "40"});
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-c", "2"});
    const ToolRun r = batch("alice\nbob\n", args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The second element is the argument of --format, so "png" gives ".png". The extension does
    // not depend on the quality option.
    const std::string ext = "." + format[1];
    EXPECT_EQ(files(), (std::set<std::string>{"alice" + ext, "bob" + ext}));
    for (const std::string v : {"alice", "bob"}) {
      // Comparing inside EXPECT_TRUE keeps raw image bytes out of the failure message, where
      // EXPECT_EQ would print both strings.
      EXPECT_TRUE(readFile(out() / (v + ext)) == generated(v, options)) << v;
    }
  }
}

TEST_F(BatchCommandTest, OneRefusedValueFailsAloneAndTheRunEndsInError) {
  // user24's hash scores above the default complexity limit.
  const ToolRun r = batch("alice\nuser24\nbob\nalice\n");
  EXPECT_EQ(r.status, 1);
  const std::string line =
      " failed to process \"user24\": failed to generate identicon: quiltmark: complexity score "
      "of 104 exceeds limit of 100 for input hash 18727a6252479...\n";
  // Which worker gets the value depends on scheduling, so its number is left open and the rest of
  // the line is searched for.
  ASSERT_TRUE(r.err.starts_with("Worker ")) << r.err;
  const size_t lineEnd = r.err.find(line);
  ASSERT_NE(lineEnd, std::string::npos) << r.err;
  // After the worker's line come the summary, the error and the usage, in that order. The usage
  // text itself is taken from the actual output, from just past the seven characters of
  // "Usage:\n", so its place is checked here but not its wording.
  EXPECT_EQ(r.err.substr(lineEnd + line.size()),
            "Batch processing complete: 3 succeeded, 1 failed\n"
            "Error: some identicons failed to generate\n"
            "Usage:\n" +
                r.err.substr(r.err.find("Usage:\n") + 7));
  // The duplicate is counted twice and writes the same file.
  EXPECT_EQ(files(), (std::set<std::string>{"alice.svg", "bob.svg"}));
  EXPECT_EQ(readFile(out() / "alice.svg"), generated("alice"));
}

TEST_F(BatchCommandTest, TheComplexityLimitIsAnOption) {
  // With -1 there is no limit for this value: user24, which scores 104 and is refused by default,
  // gets its file.
  const ToolRun r = batch("alice\nuser24\n", {"--max-complexity", "-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{"alice.svg", "user24.svg"}));
  EXPECT_EQ(readFile(out() / "user24.svg"), generated("user24", {"--max-complexity", "-1"}));
  // One below the score of 104, so the value is refused again. The earlier run's user24.svg is
  // still in out, which is why this run is judged by its status and message and not by the files.
  const ToolRun limited = batch("user24\n", {"--max-complexity", "103"});
  EXPECT_EQ(limited.status, 1);
  EXPECT_NE(limited.err.find("complexity score of 104 exceeds limit of 103 for input hash"),
            std::string::npos)
      << limited.err;
}

TEST_F(BatchCommandTest, AnOverLongLineStopsTheRunBeforeAnyJob) {
  const ToolRun r = batch("alice\n" + std::string(70000, 'x') + "\nbob\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: error reading input file: line 2 is longer than 65536 bytes\n"))
      << r.err.substr(0, 200);
  EXPECT_TRUE(files().empty());
}

TEST_F(BatchCommandTest, ValuesWhoseNamesCollideGetTheirOwnFiles) {
  const ToolRun r = batch("a b\na/b\na b\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // "a b" and "a/b" both turn into a_b. The first in the input keeps the plain name, and the later
  // one gets the first eight hex digits of its own hash added. The third line repeats the first
  // value, so it shares a_b.svg and causes no notice.
  const std::string second = "a_b-" + util::ComputeHash("a/b").substr(0, 8) + ".svg";
  EXPECT_EQ(r.err, "Value \"a/b\" has the same file name as an earlier value; writing it to out/" +
                       second +
                       "\n"
                       "Batch processing complete: 3 succeeded, 0 failed\n");
  EXPECT_EQ(files(), (std::set<std::string>{"a_b.svg", second}));
  EXPECT_EQ(readFile(out() / "a_b.svg"), generated("a b"));
  EXPECT_EQ(readFile(out() / second), generated("a/b"));
}

TEST_F(BatchCommandTest, NamedByHashEachFileIsTheValuesSha1) {
  // Values that collide by value, and one without a Latin letter.
  const std::vector<std::string> values = {"alice", "a b", "a/b", "\xe5\xbc\xa0\xe4\xbc\x9f",
                                           "alice"};
  std::string list;
  for (const auto& v : values) list += v + "\n";
  // Kept in a variable because the resumed run below must use the same options; with another
  // format or naming rule it would look for other files and skip nothing.
  const std::vector<std::string> args = {"--name-by", "hash", "--format", "png",        "--size",
                                         "40",        "-c",   "2",        "--manifest", "m.jsonl"};
  const ToolRun r = batch(list, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Batch processing complete: 5 succeeded, 0 failed\n");  // no renaming notice
  std::set<std::string> want;
  for (const auto& v : values) {
    // Hashing needs no clean-up of characters and separates values that would share a name, so "a
    // b" and "a/b" each get a file without a suffix. The two entries for alice give one name, so
    // want holds four files for five values.
    const std::string file = util::ComputeHash(v) + ".png";
    want.insert(file);
    EXPECT_TRUE(readFile(out() / file) == generated(v, {"--format", "png", "--size", "40"})) << v;
  }
  EXPECT_EQ(files(), want);
  std::istringstream manifest(readFile(cwd() / "m.jsonl"));
  size_t i = 0;
  for (std::string line; std::getline(manifest, line); ++i) {
    // Guards the index below against a manifest with too many lines; the comparison after the loop
    // catches one with too few.
    ASSERT_LT(i, values.size());
    EXPECT_EQ(nlohmann::json::parse(line)["file"], util::ComputeHash(values[i]) + ".png");
  }
  EXPECT_EQ(i, values.size());

  // Resumed, every file is there; the value that comes twice is made again the second time.
  std::vector<std::string> again = args;
  again.push_back("--skip-existing");
  const ToolRun resumed = batch(list, again);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // The first alice, "a b", "a/b" and the non-Latin value find their files and make the four
  // skipped. The second alice is the one that succeeded.
  EXPECT_EQ(resumed.err, "Batch processing complete: 1 succeeded, 4 skipped, 0 failed\n");
  EXPECT_EQ(files(), want);
}

TEST_F(BatchCommandTest, ShowsProgressOnlyOnATerminal) {
  std::string input;
  for (int i = 0; i < 40; ++i) input += "user-" + std::to_string(i) + "\n";
  writeFile(cwd() / "in.txt", input);
  const ToolRun term =
      runToolInTerminal(cwd(), {"batch", "in.txt", "-d", "out", "-c", "3"}, cleanEnv(home()));
  ASSERT_EQ(term.status, 0) << term.out;
  const size_t summary = term.out.find("Batch processing complete: 40 succeeded, 0 failed\n");
  ASSERT_NE(summary, std::string::npos) << term.out;
  // The last frame shows every job done; the summary starts on a line of its own.
  const size_t lastFrame = term.out.rfind("\rProcessing identicons...", summary);
  ASSERT_NE(lastFrame, std::string::npos) << term.out;
  const std::string frame = term.out.substr(lastFrame, summary - lastFrame);
  EXPECT_NE(frame.find("100%"), std::string::npos) << frame;
  EXPECT_NE(frame.find("(40/40, "), std::string::npos) << frame;
  EXPECT_EQ(term.out[summary - 1], '\n') << frame;
  EXPECT_EQ(files().size(), 40u);

  // The same work with no terminal attached. Standard error must equal the summary alone, so not
  // even an empty frame or a stray carriage return may end up in a log file.
  const ToolRun plain = run({"batch", "in.txt", "-d", "out", "-c", "3"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "Batch processing complete: 40 succeeded, 0 failed\n");
}

// Whether libpng reads the whole file as an image of the expected size.
bool decodesAsPng(const fs::path& p, unsigned size) {
  png_image image{};
  // The simplified libpng interface expects a zeroed structure with the version filled in before
  // the first call, and refuses to read otherwise.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return false;
  // Must be set before the buffer is sized, since PNG_IMAGE_SIZE works from the format along with
  // the width and height read from the header. A 256 by 256 image with four bytes per pixel needs
  // 262144 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  // Reads the pixels themselves. A file cut short within its image data still has a good header,
  // gets through the first call and fails here.
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok && image.width == size && image.height == size;
}

TEST_F(BatchCommandTest, AnInterruptStopsTheRunAndLeavesOnlyCompleteFiles) {
  // So many values that the run is still busy when the signal arrives. If it finished first, both
  // the exit status and the upper bound on the number of files would be wrong.
  constexpr int kValues = 20000;
  std::string input;
  for (int i = 0; i < kValues; ++i) input += "interrupt-" + std::to_string(i) + "\n";
  writeFile(cwd() / "in.txt", input);

  const ToolRun r =
      runToolWith(cwd(), {"batch", "in.txt", "-d", "out", "--format", "png", "--size", "256"},
                  cleanEnv(home()), [&](pid_t pid) {
                    // Let the workers get going, then interrupt while files are being written.
                    for (int i = 0; i < 3000; ++i) {
                      // Polls until 20 entries are there, at most 3000 times with 2 ms between
                      // looks, so for about six seconds or a little more. The existence check
                      // comes first because the tool may not have made the directory yet.
                      if (fs::exists(out()) && std::distance(fs::directory_iterator(out()),
                                                             fs::directory_iterator()) >= 20) {
                        break;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    ::kill(pid, SIGINT);
                  });
  EXPECT_EQ(r.status, 1) << r.err;
  // A fast run reaches values refused for complexity before the interrupt; each is reported
  // on a line of its own ahead of it.
  std::string_view err = r.err;
  while (err.starts_with("Worker ")) {
    const size_t eol = err.find('\n');
    // When the last line has no newline, eol is npos and eol + 1 would wrap round to 0. Nothing
    // would then be removed and the loop would not end, so the whole rest is dropped instead.
    err.remove_prefix(eol == std::string_view::npos ? err.size() : eol + 1);
  }
  EXPECT_TRUE(err.starts_with("Error: processing interrupted: context canceled\n")) << r.err;
  EXPECT_EQ(r.err.find("Batch processing complete"), std::string::npos);

  const auto names = files();
  // Together the two bounds show that the signal hit a run in progress: the files made before it
  // are kept, and the remaining values were not worked through first.
  EXPECT_GE(names.size(), 20u);
  EXPECT_LT(names.size(), static_cast<size_t>(kValues));
  for (const auto& name : names) {
    ASSERT_TRUE(name.starts_with("interrupt-") && name.ends_with(".png")) << name;  // no temp files
    // The name alone does not show that a file is complete, so each is decoded in full at the size
    // that was asked for.
    ASSERT_TRUE(decodesAsPng(out() / name, 256)) << name;
  }
}

// Whether the process has ended (and waits to be reaped), within about `seconds`.
bool endsWithin(pid_t pid, int seconds) {
  // Fifty looks per second with 20 ms between them, so 5 seconds are 250 looks.
  for (int i = 0; i < seconds * 50; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field of stat is the program name in parentheses, which may itself hold blanks or
    // parentheses, so the state letter is counted from the last one: two characters on. In "1234
    // (tool) Z 1" that is Z, a process that has ended and not been reaped. If the file is gone,
    // the text is empty, no parenthesis is found and the process counts as ended.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || (paren + 2 < text.size() && text[paren + 2] == 'Z')) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Whether the process has a handler of its own for `sig` (its SigCgt mask), within about
// `seconds`: before that, the signal would end it with the default action.
bool catchesWithin(pid_t pid, int sig, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      // The mask is a hexadecimal number in which signal n has bit n - 1. SIGINT is 2, so a mask
      // of 0000000000000002 is shifted right by one and leaves a lowest bit of 1. The seven
      // characters skipped are the label, and stoull passes over the tab after it.
      if (line.starts_with("SigCgt:") &&
          (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(BatchCommandTest, AnInterruptWhileTheInputIsStillComingEndsTheRun) {
  // A pipe whose writer stays: the tool has read one value and waits for more.
  const fs::path fifo = cwd() / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // On Linux, opening a FIFO for reading and writing returns at once, while opening it for writing
  // alone would block until the tool opens its end. Close-on-exec keeps the tool from inheriting
  // the descriptor; with a write end of its own it would not see the end of input after the close
  // below.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The pipe buffers the six bytes, so this write does not wait for the tool to start reading.
  ASSERT_EQ(::write(writer, "alice\n", 6), 6);
  bool endedAfterInterrupt = false;
  const ToolRun r =
      runToolWith(cwd(), {"batch", "in.fifo", "-d", "out"}, cleanEnv(home()), [&](pid_t pid) {
        // A slow start (a sanitizer build on a busy machine) may take longer than any fixed
        // wait to install the handler.
        EXPECT_TRUE(catchesWithin(pid, SIGINT, 20));
        // A handler in place does not mean that the input has been opened. The pause gives the
        // tool time to take the first value and block on the next read, which is the state to be
        // interrupted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGINT);
        // Has to be measured while the writer is still open. Once it is closed the tool reaches
        // the end of its input and would finish by itself, which says nothing about the signal.
        endedAfterInterrupt = endsWithin(pid, 5);
        ::close(writer);  // lets a tool that ignored it finish
      });
  EXPECT_TRUE(endedAfterInterrupt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: processing interrupted: context canceled\n")) << r.err;
  EXPECT_EQ(r.err.find("Batch processing complete"), std::string::npos);
  // The value read before the interrupt may have been made; if so, its file is whole.
  for (const auto& name : files()) {
    // Either no file or exactly this one may exist. A temporary file left by the interrupted run
    // would fail here by its name.
    ASSERT_EQ(name, "alice.svg");
    EXPECT_EQ(readFile(out() / name), generated("alice"));
  }
}

// Runs `script` with sh in a mount namespace of its own, where it may mount what it likes;
// no value when this machine does not allow that.
std::optional<ToolRun> runInOwnMountNamespace(const fs::path& cwd, const std::string& script,
                                              const std::vector<std::string>& env) {
  std::vector<std::string> args;
  // Mounting needs root's rights within the namespace. An ordinary user gets them from a user
  // namespace that maps it to root; root itself needs no such mapping.
  if (::geteuid() != 0) args.push_back("--map-root-user");
  // With private propagation, what the script mounts stays in its own namespace and vanishes with
  // it, so the test has nothing to unmount.
  for (const char* a : {"--mount", "--propagation", "private", "sh", "-c"}) args.push_back(a);
  args.push_back(script);
  ToolRun r = runProgram("/usr/bin/unshare", cwd, args, env);
  // Status 99 is kept for a script whose mount failed, and a message from unshare itself means
  // that the namespace could not be made. A script passed in here must therefore not exit with 99
  // for another reason, or its failure would be taken for a missing ability of the machine.
  if (r.status == 99 || r.err.starts_with("unshare:")) return std::nullopt;
  return r;
}

TEST_F(BatchCommandTest, AFullOrReadOnlyFileSystemEndsTheRunWithOneMessage) {
  std::string input;
  for (int i = 0; i < 3000; ++i) input.append("v").append(std::to_string(i)).append("\n");
  writeFile(cwd() / "in.txt", input);
  struct Case {
    std::string mountOptions;
    std::string reason;
  };
  // The first file system fills up during the run: with 4 KiB pages, 160 KiB are 40 pages, so at
  // most 40 of the 3000 icons fit. The second refuses from the first file on, so nothing is copied
  // and the count of whole files stays 0.
  const Case cases[] = {
      {"size=160k", "no space left on device"},
      {"ro", "read-only file system"},
  };
  auto g = NewGeneratorWithCacheSize(100);
  ASSERT_TRUE(g);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mountOptions);
    // Both directories are made anew for each case, as files copied out in the first would be
    // counted again in the second.
    fs::remove_all(out());
    fs::remove_all(cwd() / "copy");
    fs::create_directories(out());
    fs::create_directories(cwd() / "copy");
    // The files written are copied out before the namespace, and its file system, go away.
    const std::string script = "mount -t tmpfs -o " + c.mountOptions + " none out || exit 99\n\"" +
                               toolPath().string() +
                               "\" batch in.txt -d out -c 3; status=$?\n"
                               "cp -a out/. copy/; exit $status\n";
    // The script stores the batch's status before cp runs, since $? would then hold the status of
    // cp. The status and standard error seen here are thus those of the batch.
    const auto r = runInOwnMountNamespace(cwd(), script, cleanEnv(home()));
    if (!r) GTEST_SKIP() << "this machine does not let the test mount a small file system";
    EXPECT_EQ(r->status, 1);
    std::istringstream lines(r->err);
    std::vector<std::string> workerLines;
    std::string stopping, summary;
    for (std::string line; std::getline(lines, line);) {
      // (A value refused for its complexity fails alone, with a line of its own.)
      if (line.starts_with("Worker ") && line.find("failed to write file") != std::string::npos) {
        workerLines.push_back(line);
      }
      if (line.starts_with("Stopping: ")) stopping = line;
      if (line.starts_with("Batch processing complete: ")) summary = line;
    }
    // All three workers may run into the full file system at nearly the same time, yet one of them
    // alone may report it.
    ASSERT_EQ(workerLines.size(), 1u) << r->err.substr(0, 2000);
    EXPECT_TRUE(workerLines[0].ends_with(": " + c.reason)) << workerLines[0];
    EXPECT_TRUE(stopping.starts_with("Stopping: the output directory takes no more files; "))
        << r->err;
    EXPECT_FALSE(summary.empty()) << r->err;
    EXPECT_NE(r->err.find("Error: some identicons failed to generate\n"), std::string::npos);
    // Every file that is there is whole.
    size_t whole = 0;
    for (const auto& e : fs::directory_iterator(cwd() / "copy")) {
      const std::string name = e.path().filename();
      ASSERT_TRUE(name.starts_with("v") && name.ends_with(".svg")) << name;
      // The value is recovered from the file name by dropping the four characters of ".svg", so
      // "v17.svg" gives "v17". That works because these values pass into names unchanged. The size
      // 200 has to equal the tool's default, as the script passes no --size.
      auto icon = g->Generate(Context::Background(), name.substr(0, name.size() - 4), 200);
      ASSERT_TRUE(icon);
      EXPECT_EQ(readFile(e.path()), *icon->ToSVG()) << name;
      ++whole;
    }
    // The number of succeeded values must equal the whole files found. How many failed depends on
    // what was under way, so that part is taken from the summary itself: in "37 succeeded, 3
    // failed" the text after the last comma is "3 failed".
    EXPECT_EQ(summary, "Batch processing complete: " + std::to_string(whole) + " succeeded, " +
                           summary.substr(summary.rfind(", ") + 2));
  }
}

// Runs the tool as a user whom permission bits bind (testing::RunUnprivileged).
std::optional<ToolRun> runUnprivileged(const fs::path& cwd, const std::vector<std::string>& args,
                                       const std::vector<std::string>& env) {
  testing::ProcessRequest req;
  req.program = toolPath().string();
  req.args = args;
  for (const std::string& entry : env) {
    // Splits at the first equals sign, so a value may contain more of them. An entry without one
    // becomes a name with an empty value.
    const size_t eq = entry.find('=');
    req.env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  req.cwd = cwd.string();
  const auto r = testing::RunUnprivileged(req);
  // No value is not a failure of the tool: it means that such a run cannot be made here, and the
  // callers skip their test.
  if (!r) return std::nullopt;
  return ToolRun{r->status, r->out, r->err};
}

using testing::kNoUnprivilegedRun;

TEST_F(BatchCommandTest, ADirectoryThatRefusesNewFilesEndsTheRunWithOneMessage) {
  constexpr int kValues = 500;
  std::string input;
  for (int i = 0; i < kValues; ++i) input.append("v").append(std::to_string(i)).append("\n");
  writeFile(cwd() / "in.txt", input);
  fs::create_directories(out());
  // Mode 0555: everyone may list and enter the directory and no one may add to it. It must exist
  // with this mode before the run, so that the refusal comes when the first file is made and not
  // when the directory is.
  fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  const auto r =
      runUnprivileged(cwd(), {"batch", "in.txt", "-d", "out", "-c", "3"}, cleanEnv(home()));
  if (!r) GTEST_SKIP() << kNoUnprivilegedRun;
  EXPECT_EQ(r->status, 1);
  std::istringstream lines(r->err);
  std::vector<std::string> workerLines;
  std::string stopping, summary;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Worker ")) workerLines.push_back(line);
    if (line.starts_with("Stopping: ")) stopping = line;
    if (line.starts_with("Batch processing complete: ")) summary = line;
  }
  // One line tells why; the jobs already under way fail too, and are only counted.
  ASSERT_EQ(workerLines.size(), 1u) << r->err.substr(0, 2000);
  EXPECT_TRUE(
      workerLines[0].ends_with(": failed to write file: create temporary file: permission denied"))
      << workerLines[0];
  const std::string prefix = "Stopping: the output directory takes no more files; ";
  ASSERT_TRUE(stopping.starts_with(prefix) && stopping.ends_with(" values were not processed"))
      << r->err;
  // stoi reads the digits at the front and stops at the blank. "497 values were not processed"
  // gives 497, so of 500 values 3 were tried.
  const int notProcessed = std::stoi(stopping.substr(prefix.size()));
  const int failed = kValues - notProcessed;
  EXPECT_GE(failed, 1);
  // Three workers should stop after a few jobs. The bound leaves room for slow scheduling and
  // still catches a run that works through the list, failing each time.
  EXPECT_LT(failed, 100) << "jobs went on being taken";
  // Ties the two lines together: the values that failed and those not processed must add up to all
  // 500, with none counted as made.
  EXPECT_EQ(summary,
            "Batch processing complete: 0 succeeded, " + std::to_string(failed) + " failed");
  EXPECT_NE(r->err.find("Error: some identicons failed to generate\n"), std::string::npos);
  EXPECT_TRUE(files().empty());
}

TEST_F(BatchCommandTest, AFileThatMayNotBeReplacedFailsAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs a file of another user in the output directory, which only root "
                    "can make";
  }
  // A directory open to all with the sticky bit, as /tmp: anyone may add files, but only a
  // file's owner may replace it; bob.svg is root's, though anyone may write into it.
  fs::create_directories(out());
  // The sticky bit is what sets this apart from an unwritable directory: new files can be added,
  // so the run has no reason to stop, but renaming over another user's file is refused.
  fs::permissions(out(), fs::perms::all | fs::perms::sticky_bit);
  writeFile(out() / "bob.svg", "kept");
  fs::permissions(out() / "bob.svg", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
  writeFile(cwd() / "in.txt", "alice\nbob\ncarol\n");
  // A single worker fixes both the order of the values and the worker's number in the expected
  // message. The value carol comes after the refused one and shows that the run went on.
  const auto r =
      runUnprivileged(cwd(), {"batch", "in.txt", "-d", "out", "-c", "1"}, cleanEnv(home()));
  if (!r) GTEST_SKIP() << kNoUnprivilegedRun;
  EXPECT_EQ(r->status, 1);
  const std::string line =
      "Worker 0 failed to process \"bob\": failed to write file: rename: operation not "
      "permitted\n";
  EXPECT_TRUE(r->err.starts_with(line + "Batch processing complete: 2 succeeded, 1 failed\n"))
      << r->err;
  // An exact set, so the icon that could not take its name must not stay behind under a temporary
  // one.
  EXPECT_EQ(files(), (std::set<std::string>{"alice.svg", "bob.svg", "carol.svg"}));
  EXPECT_EQ(readFile(out() / "bob.svg"), "kept");
  for (const std::string v : {"alice", "carol"}) {
    EXPECT_EQ(readFile(out() / (v + ".svg")), generated(v)) << v;
  }
}

TEST_F(BatchCommandTest, ReplacedFilesKeepTheirModeAndOnesTheUserMayNotWriteFailAlone) {
  fs::create_directories(out());
  // Open to all and without the sticky bit, so a rename over either file would be allowed. What
  // refuses ro.svg below is the mode of the file itself.
  fs::permissions(out(), fs::perms::all);
  // With mode 0600 the owner may write private.svg, and its replacement must keep that mode
  // instead of taking the one of a new file. Mode 0444 keeps even the owner from writing ro.svg.
  const std::pair<std::string, fs::perms> existing[] = {
      {"private.svg", fs::perms::owner_read | fs::perms::owner_write},
      {"ro.svg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
  };
  for (const auto& [name, perms] : existing) {
    writeFile(out() / name, "old");
    // Set after the content was written, because mode 0444 would refuse the test's own write when
    // it does not run as root.
    fs::permissions(out() / name, perms);
    // Files made by root would stay root's, and the unprivileged run could not write private.svg
    // with its mode of 0600. They are given away so that the owner's bits apply to that run.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown((out() / name).c_str(), 65534, 65534), 0);
    }
  }
  writeFile(cwd() / "in.txt", "private\nro\nalice\n");
  const auto r =
      runUnprivileged(cwd(), {"batch", "in.txt", "-d", "out", "-c", "1"}, cleanEnv(home()));
  if (!r) GTEST_SKIP() << kNoUnprivilegedRun;
  EXPECT_EQ(r->status, 1);
  // One file concerns no other: no "Stopping" line, and the values after it are made.
  EXPECT_TRUE(r->err.starts_with(
      "Worker 0 failed to process \"ro\": failed to write file: open: permission denied\n"
      "Batch processing complete: 2 succeeded, 1 failed\n"))
      << r->err;
  EXPECT_EQ(files(), (std::set<std::string>{"alice.svg", "private.svg", "ro.svg"}));
  EXPECT_EQ(readFile(out() / "private.svg"), generated("private"));
  EXPECT_EQ(readFile(out() / "alice.svg"), generated("alice"));
  EXPECT_EQ(readFile(out() / "ro.svg"), "old");
  for (const auto& [name, perms] : existing) {
    EXPECT_EQ(fs::status(out() / name).permissions(), perms) << name;
  }
}

// A process id that no process has now.
pid_t goneProcessId() {
  const pid_t gone = ::fork();
  // Leaves with _exit so that the child runs none of the exit handlers and flushes none of the
  // buffers it copied from the test.
  if (gone == 0) ::_exit(0);
  EXPECT_GT(gone, 0);
  // Until it is reaped, an ended child keeps its process id. After this call the id is free,
  // though the system may hand it out again later.
  EXPECT_EQ(::waitpid(gone, nullptr, 0), gone);
  return gone;
}

// At start-up a batch removes a temporary file only when nothing shows that a writer still
// wants it, whatever process id its name holds: a regular file of the user's own, exactly
// so named, whose lock is free.
TEST_F(BatchCommandTest, AtStartUpOnlyTemporariesThatNoWriterHoldsAreRemoved) {
  const std::string gone = std::to_string(goneProcessId());
  const std::string live = std::to_string(::getpid());
  // How a case's file is set up: Plain is a regular file of the test's own, Locked the same with
  // its lock held during the run, Others a file given to another user, Link a symbolic link and
  // Fifo a named pipe.
  enum Kind { Plain, Locked, Others, Link, Fifo };
  struct Case {
    std::string name;
    Kind kind;
    bool removed;
  };
  // The names that are removed have a leading dot, the file name, ".tmp-", a process id, a number
  // and eight lowercase hex digits. The last four cases each break that form in one place: no
  // number and digits at the end, no leading dot, capital letters, and a ninth digit.
  std::vector<Case> cases = {
      {".alice.svg.tmp-" + gone + "-3-0123abcd", Plain, true},
      {".bob.svg.tmp-" + live + "-0-89abcdef", Plain, true},  // a live id keeps nothing
      {".carol.svg.tmp-" + gone + "-1-00000000", Locked, false},
      {".link.svg.tmp-" + gone + "-1-00000000", Link, false},
      {".fifo.svg.tmp-" + gone + "-1-00000000", Fifo, false},  // and nothing waits for it
      {".alice.svg.tmp-" + gone + "-x", Plain, false},
      {"alice.svg.tmp-" + gone + "-3-0123abcd", Plain, false},
      {".alice.svg.tmp-" + gone + "-3-0123ABCD", Plain, false},
      {".alice.svg.tmp-" + gone + "-3-0123abcd0", Plain, false},
  };
  // Only root can give a file to another user, so this case is left out for others.
  if (::geteuid() == 0) cases.push_back({".dave.svg.tmp-" + gone + "-2-abcdef01", Others, false});
  fs::create_directories(out());
  writeFile(cwd() / "target", "kept");
  std::vector<int> locks;
  // Begins with the icon that the run itself makes and gains every case that must survive, so one
  // comparison at the end covers both the files removed and those kept.
  std::set<std::string> left = {"alice.svg"};
  for (const auto& c : cases) {
    const fs::path path = out() / c.name;
    if (c.kind == Link) {
      fs::create_symlink(cwd() / "target", path);
    } else if (c.kind == Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      writeFile(path, "partial");
    }
    if (c.kind == Others) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    if (c.kind == Locked) {
      // As a writer at work holds it, here in another process than the batch.
      locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      // The lock belongs to the open descriptor, so the descriptors are collected and closed after
      // the batch; closing one earlier would free the file for removal. The attempt does not
      // block, so a lock that cannot be had fails the test instead of hanging it.
      ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
    if (!c.removed) left.insert(c.name);
  }
  const ToolRun r = batch("alice\n");
  for (const int fd : locks) ::close(fd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), left);
  // Neither the clean-up nor the run may have followed the link and touched the file behind it.
  EXPECT_EQ(readFile(cwd() / "target"), "kept");
}

// A writer in another PID namespace (a container sharing the output volume) has process ids
// of its own, which may be free here or this run's: its lock alone keeps its file.
TEST_F(BatchCommandTest, ATemporaryLockedByAWriterInAnotherPidNamespaceIsKept) {
  fs::create_directories(out());
  // The name fits the form of a temporary, and its process id belongs to no one here. By its name
  // alone the file would look abandoned.
  const std::string name = ".alice.svg.tmp-" + std::to_string(goneProcessId()) + "-0-0123abcd";
  const fs::path path = out() / name;
  writeFile(path, "partial");
  // Whether someone else holds the file's lock (probed through a descriptor of our own).
  const auto lockedElsewhere = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Trying for the lock without waiting tells whether it is free. If the attempt succeeds,
    // closing the descriptor gives the lock back at once, so the probe does not keep the writer
    // from taking it.
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return !free;
  };
  testing::ProcessRequest writer;
  writer.program = "/usr/bin/unshare";
  if (::geteuid() != 0) writer.args = {"--user", "--map-root-user"};
  // The process id passed to the callback is that of unshare, not of the writer below it. With
  // --kill-child, killing unshare ends the writer too; otherwise it would sleep on with the lock.
  for (const char* a :
       {"--pid", "--fork", "--mount-proc", "--kill-child", "/usr/bin/flock", "--exclusive"}) {
    writer.args.push_back(a);
  }
  // Here flock takes the lock on the file and holds it for as long as sleep runs. The 60 seconds
  // leave time for the batch to run while the lock is held.
  writer.args.insert(writer.args.end(), {path.string(), "/bin/sleep", "60"});
  writer.env = {{"PATH", "/usr/bin:/bin"}};
  bool held = false;
  ToolRun r;
  writer.whileRunning = [&](pid_t pid) {
    // Waits up to about ten seconds, 500 looks with 20 ms between them, for the lock to be taken.
    // Starting the batch earlier would let it remove the file rightly.
    for (int i = 0; i < 500 && !held; ++i) {
      held = lockedElsewhere();
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Runs inside the callback because the lock ends with the writer, which is killed on the next
    // line.
    if (held) r = batch("alice\n");
    ::kill(pid, SIGKILL);
  };
  const testing::ProcessResult w = testing::RunProcess(writer);
  // If the lock was not seen, the batch did not run and r still holds its defaults, so the test
  // must skip before looking at it.
  if (!held) GTEST_SKIP() << "unshare cannot make a PID namespace here: " << w.err.substr(0, 200);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{name, "alice.svg"}));
}

TEST_F(BatchCommandTest, FilesAreNamedOnlyWhenDurableAndCountedOnlyWhenTheirNamesAre) {
  writeFile(cwd() / "in.txt", "alice\nbob\ncarol\n");
  std::vector<std::string> env = cleanEnv(home());
  env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the leak checker cannot run under a tracer
  // Traces the system calls of all threads into one file, where the order of the lines gives the
  // order of the calls. One worker keeps the steps of the three icons from mixing.
  const ToolRun r =
      runProgram("/usr/bin/strace", cwd(),
                 {"-f", "-qq", "-o", "trace.txt", "-e",
                  "trace=openat,linkat,renameat,renameat2,fsync,fdatasync,syncfs,write",
                  toolPath().string(), "batch", "in.txt", "-d", "out", "-c", "1"},
                 env);
  // A failure without a trace file means that strace could not work here. If there is a trace, a
  // bad status is the tool's and fails the test below.
  if (r.status != 0 && !fs::exists(cwd() / "trace.txt")) {
    GTEST_SKIP() << "strace cannot trace here: " << r.err.substr(0, 200);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> calls;
  {
    std::istringstream trace(readFile(cwd() / "trace.txt"));
    for (std::string line; std::getline(trace, line);) calls.push_back(line);
  }
  std::string dirFd;
  for (const auto& c : calls) {
    const auto at = c.find("openat(AT_FDCWD, \"out\", O_RDONLY|");
    // The result is the last word of a line, so one ending in "= 7" gives "7". Links and flushes
    // that concern the output directory are recognised by this number further down.
    if (at != std::string::npos) dirFd = c.substr(c.rfind(' ') + 1);
  }
  ASSERT_FALSE(dirFd.empty()) << readFile(cwd() / "trace.txt");
  // Each icon's data is flushed after it was written and before it gets its name; every
  // name is flushed before the summary is written.
  const auto isFlush = [&](const std::string& c) {
    // syncfs and fdatasync count on whatever descriptor they are called, but fsync only on the
    // output directory.
    return c.find("syncfs(") != std::string::npos || c.find("fdatasync(") != std::string::npos ||
           c.find("fsync(" + dirFd + ")") != std::string::npos;
  };
  std::map<std::string, size_t> lastWrite;  // descriptor -> the call that wrote an icon to it
  size_t lastFlush = 0, lastLink = 0, links = 0, summary = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& c = calls[i];
    if (const auto w = c.find(" write(");
        w != std::string::npos && c.find(", \"<svg") != std::string::npos) {
      // Remembers the latest write of an icon for each descriptor, so reuse of a number for the
      // next file replaces the old entry. The seven characters skipped are " write(", and the
      // descriptor runs up to the comma: "1234 write(9, " gives "9".
      lastWrite[c.substr(w + 7, c.find(',', w) - w - 7)] = i;
    }
    if (isFlush(c)) lastFlush = i;
    // An unnamed file is linked through its descriptor, or through its /proc entry where the
    // system refuses that.
    const std::string_view linkFromProc = "linkat(AT_FDCWD, \"/proc/self/fd/";
    const auto proc = c.find(linkFromProc);
    const auto direct = c.find("linkat(");
    std::string fd;
    if (proc != std::string::npos) {
      const size_t at = proc + linkFromProc.size();
      fd = c.substr(at, c.find('"', at) - at);
    } else if (direct != std::string::npos && c.find("AT_EMPTY_PATH") != std::string::npos) {
      const size_t at = direct + 7;
      fd = c.substr(at, c.find(',', at) - at);
    }
    // Counts links that put a name into the output directory and did not fail. A refused direct
    // link can be followed by a second try through /proc, and counting both would give more than
    // one link for one file.
    if (!fd.empty() && c.find(", " + dirFd + ", \"") != std::string::npos &&
        c.find(" = -1 ") == std::string::npos) {
      // Checked before the lookup below, which would otherwise add an unknown descriptor with
      // index 0 and let the comparison pass.
      ASSERT_TRUE(lastWrite.contains(fd)) << c;
      // Positions in the trace stand for time. A write at 10, a flush at 11 and this link at 12
      // pass; if the last flush was at 9, the name came before the data was on disk.
      EXPECT_GT(lastFlush, lastWrite[fd]) << "named before its data was flushed: " << c;
      lastLink = i;
      ++links;
    }
    // Takes the first line that mentions the summary; 0 stands for not seen yet, and the check at
    // the end makes sure that one was found.
    if (c.find("Batch processing complete") != std::string::npos && summary == 0) {
      summary = i;
      EXPECT_GT(lastFlush, lastLink) << "counted before the names were flushed";
    }
  }
  // One link for each of the three values. Without this count the test would pass if no link had
  // been recognised in the trace at all.
  EXPECT_EQ(links, 3u);
  EXPECT_GT(summary, 0u);
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> contentsOf(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing directory gives an empty map. Otherwise the entries directly inside are read, hidden
  // ones included, so comparing two maps also shows leftover temporary files.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename()] = readFile(e.path());
  return out;
}

// A list whose values collide in many ways: the bundled example list, the same values again,
// values that differ only in characters a file name cannot keep, and values whose own names
// look like the names that collisions get.
std::string collidingList() {
  std::string list = readFile(fs::path(QUILTMARK_SOURCE_DIR) / "examples" / "users.txt");
  list += "a b\na/b\na?b\na b\nJohn Smith\nJohn/Smith\n";
  // The name of this value is the very one that "a/b" gets once a_b is taken, so a name made to
  // avoid a collision runs into another. The next value does the same for "a?b" with nine digits
  // of its hash.
  list += "a_b-" + util::ComputeHash("a/b").substr(0, 8) + "\n";
  list += "a_b-" + util::ComputeHash("a?b").substr(0, 9) + "\n";
  // Each number from 0 to 19 comes three times, once with a question mark and twice with an
  // exclamation mark: 0, 20 and 40 give "user 0?", "user 0!" and "user 0!". The list thus has both
  // repeated values and different values that compete for one name.
  for (int i = 0; i < 60; ++i)
    list += "user " + std::to_string(i % 20) + (i % 3 ? "!" : "?") + "\n";
  return list;
}

TEST_F(BatchCommandTest, ShardsTogetherWriteWhatOneRunWrites) {
  writeFile(cwd() / "in.txt", collidingList());
  for (const std::string by : {"value", "hash"}) {
    SCOPED_TRACE(by);
    const std::string wholeDir = "whole-" + by;
    const ToolRun whole = run({"batch", "in.txt", "-d", wholeDir, "-c", "3", "--name-by", by});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto want = contentsOf(cwd() / wholeDir);
    // Makes sure that the comparison rests on a real set of files; two empty maps would be equal
    // as well.
    ASSERT_GT(want.size(), 100u);
    for (const int n : {1, 2, 3, 7}) {
      SCOPED_TRACE(n);
      std::map<std::string, std::string> got;
      for (int k = 0; k < n; ++k) {
        // Each shard writes to a directory of its own. In a shared one, a file made by two shards
        // would be overwritten unseen.
        const std::string dir = "shard-" + by + "-" + std::to_string(n) + "-" + std::to_string(k);
        const ToolRun r =
            run({"batch", "in.txt", "-d", dir, "--shard",
                 std::to_string(k) + "/" + std::to_string(n), "-c", "2", "--name-by", by});
        ASSERT_EQ(r.status, 0) << r.err;
        for (auto& [name, bytes] : contentsOf(cwd() / dir)) {
          EXPECT_TRUE(got.emplace(name, bytes).second) << name << " is in two shards";
        }
      }
      // Names must agree as well as bytes, so a shard has to settle collisions over the whole
      // list. If the shard with "a/b" looked at its own values alone, it could give that value the
      // plain name a_b.svg, which belongs to "a b".
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(BatchCommandTest, AShardMustBeKOfN) {
  writeFile(cwd() / "in.txt", "alice\n");
  // K counts from 0, so 3/3 is already out of range. Signs are refused even where the number would
  // be valid, as in -0 and +1, and there must be exactly two parts.
  for (const std::string shard :
       {"3/3", "-1/2", "-0/2", "+1/2", "1/+2", "a/b", "1", "0/0", "1/2/3", ""}) {
    SCOPED_TRACE(shard);
    const ToolRun r = run({"batch", "in.txt", "-d", "out", "--shard", shard});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: invalid shard \"" + shard +
                                  "\": expected K/N with whole numbers 0 <= K < N\n"))
        << r.err;
  }
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BatchCommandTest, ShardAutoTasksTogetherWriteWhatOneRunWrites) {
  writeFile(cwd() / "in.txt", collidingList());
  const ToolRun whole = run({"batch", "in.txt", "-d", "whole", "-c", "2"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto want = contentsOf(cwd() / "whole");
  ASSERT_GT(want.size(), 100u);
  // The variables each task of a 4-way job array sees: a Kubernetes indexed Job, and a
  // Slurm array numbered from 1 (--array=1-4).
  const auto kubernetes = [](int k) {
    return std::vector<std::string>{"JOB_COMPLETION_INDEX=" + std::to_string(k),
                                    "QUILTMARK_SHARDS=4"};
  };
  const auto slurm = [](int k) {
    // Here the ids run from 1 to 4 while k runs from 0 to 3, so the tool has to take the lowest id
    // into account. Read as an index from 0, the id 4 would be out of range and shard 0 would not
    // be made.
    return std::vector<std::string>{"SLURM_ARRAY_TASK_ID=" + std::to_string(k + 1),
                                    "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_MIN=1",
                                    "SLURM_ARRAY_TASK_MAX=4", "SLURM_ARRAY_TASK_STEP=1"};
  };
  // Each lambda has a type of its own; wrapped in std::function they share one, which the list in
  // this loop needs.
  for (const auto& [scheduler, varsOf] : {std::pair{"kubernetes", std::function(kubernetes)},
                                          std::pair{"slurm", std::function(slurm)}}) {
    SCOPED_TRACE(scheduler);
    std::map<std::string, std::string> got;
    for (int k = 0; k < 4; ++k) {
      const std::string dir = std::string(scheduler) + "-" + std::to_string(k);
      std::vector<std::string> env = cleanEnv(home());
      for (const auto& v : varsOf(k)) env.push_back(v);
      const ToolRun r =
          runTool(cwd(), {"batch", "in.txt", "-d", dir, "--shard", "auto", "-c", "2"}, env);
      ASSERT_EQ(r.status, 0) << r.err;
      const auto files = contentsOf(cwd() / dir);
      // With more than 100 files among four tasks, an empty one points to variables read wrongly.
      // The message names the task, which the comparison of the totals would not.
      EXPECT_FALSE(files.empty()) << "task " << k << " made nothing";
      for (auto& [name, bytes] : files) {
        EXPECT_TRUE(got.emplace(name, bytes).second) << name << " is in two shards";
      }
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(BatchCommandTest, ShardAutoRefusesBadVariablesBeforeCreatingAnything) {
  writeFile(cwd() / "in.txt", "alice\n");
  // What follows every refused option: the command's usage.
  const ToolRun refused = run({"batch", "in.txt", "-d", "out", "--shard", "3/3"});
  ASSERT_EQ(refused.status, 1);
  // Everything after the first line of a refusal. It is added to each expected message below, so
  // the whole of standard error can be compared exactly.
  const std::string usage = refused.err.substr(refused.err.find('\n') + 1);
  ASSERT_TRUE(usage.starts_with("Usage:\n")) << refused.err;
  // The cases are no variables at all, an index that is no number, and indexes one past the end
  // for each scheduler. The Slurm case gives no lowest id, so its ids count from 0 and 8 of 8 is
  // too high.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{},
       "no shard variables set (JOB_COMPLETION_INDEX with QUILTMARK_SHARDS, or "
       "SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_COUNT)"},
      {{"JOB_COMPLETION_INDEX=x", "QUILTMARK_SHARDS=4"},
       "JOB_COMPLETION_INDEX=\"x\" is not a number"},
      {{"JOB_COMPLETION_INDEX=4", "QUILTMARK_SHARDS=4"},
       "JOB_COMPLETION_INDEX=\"4\" is out of range (0 to 3)"},
      {{"SLURM_ARRAY_TASK_ID=8", "SLURM_ARRAY_TASK_COUNT=8"},
       "SLURM_ARRAY_TASK_ID=\"8\" is out of range (0 to 7)"},
  };
  for (const auto& [vars, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> env = cleanEnv(home());
    env.insert(env.end(), vars.begin(), vars.end());
    const ToolRun r = runTool(cwd(), {"batch", "in.txt", "-d", "out", "--shard", "auto"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: --shard auto: " + message + "\n" + usage);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(out()));
  }
}

TEST_F(BatchCommandTest, StandardInputIsReadAsAStreamWithTheSameFiles) {
  // Values the library makes icons of (a few are over its complexity limit), some twice.
  auto g = NewGeneratorWithCacheSize(100);
  ASSERT_TRUE(g);
  std::string list;
  for (int i = 0; i < 500; ++i) {
    // From i = 400 on the numbers 0 to 99 come a second time, far from their first place in the
    // stream.
    const std::string value = "stream-" + std::to_string(i % 400);
    // Values that the library refuses are left out, so the runs below can be expected to end with
    // status 0.
    if (g->Generate(Context::Background(), value, 200)) list += value + "\n";
  }
  // These two want the same file name, so standard error holds a collision notice as well as the
  // summary, and both must be the same for a stream.
  list += "x y\nx/y\n";
  writeFile(cwd() / "in.txt", list);
  const ToolRun fromFile = run({"batch", "in.txt", "-d", "out"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const auto fileContents = contentsOf(out());
  // The same directory name is used again because the notice contains it; another name would make
  // the two error texts differ.
  fs::remove_all(out());
  testing::ProcessRequest req;
  req.program = toolPath().string();
  req.args = {"batch", "-", "-d", "out"};
  req.env = {{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}};
  req.cwd = cwd().string();
  req.input = list;
  const auto fromStdin = testing::RunProcess(req);
  ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(fromStdin.err, fromFile.err);  // the same notice and summary
  EXPECT_EQ(contentsOf(out()), fileContents);

  // Standard input is read once, even when it is a file.
  fs::remove_all(out());
  // Standard input now comes from the file itself instead of from text fed in by the test.
  req.input.clear();
  req.stdinPath = (cwd() / "in.txt").string();
  const auto fromRedirect = testing::RunProcess(req);
  ASSERT_EQ(fromRedirect.status, 0) << fromRedirect.err;
  EXPECT_EQ(contentsOf(out()), fileContents);
  req.stdinPath.clear();

  req.input = "\n  \n";
  req.args = {"batch", "-", "-d", "empty"};
  const auto empty = testing::RunProcess(req);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "No valid entries found in input file\n");
}

TEST_F(BatchCommandTest, TheManifestListsEveryValueInInputOrderAsTheFilesAre) {
  // stream-203 is over the library's complexity limit.
  const std::vector<std::string> values = {"alice", "bob", "stream-203", "a b", "a/b", "alice"};
  std::string list;
  for (const auto& v : values) list += v + "\n";
  writeFile(cwd() / "in.txt", list);
  for (const std::string target : {"manifest.jsonl", "-"}) {
    SCOPED_TRACE(target);
    fs::remove_all(out());
    fs::create_directories(out());
    // Content that no icon has, so a bob.svg that was written anew can be told from one that was
    // skipped.
    writeFile(out() / "bob.svg", "kept");
    const ToolRun r = run({"batch", "in.txt", "-d", "out", "--manifest", target, "--skip-existing",
                           "--concurrency", "3"});
    EXPECT_EQ(r.status, 1) << r.err;
    // alice comes twice: made again the second time, like any value that comes again.
    EXPECT_NE(r.err.find("Batch processing complete: 4 succeeded, 1 skipped, 1 failed\n"),
              std::string::npos)
        << r.err;
    // With "-" the manifest goes to standard output, where every line must parse as JSON; the
    // summary must therefore stay on standard error.
    const std::string text = target == "-" ? r.out : readFile(cwd() / target);
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), values.size()) << text;
    // The index ties each line to its input value. Three workers finish in no fixed order, so the
    // lines have to be put into input order before they are written.
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& l = lines[i];
      EXPECT_EQ(l["value"], values[i]);
      EXPECT_EQ(l["sha1"], util::ComputeHash(values[i]));
      // Every line names a file, the failed value's as well, though in that case there must be
      // nothing at the path.
      const fs::path file = out() / l["file"].get<std::string>();
      if (l.contains("error")) {
        // The failure must belong to the third value and to no other.
        EXPECT_EQ(i, 2u);
        EXPECT_TRUE(l["error"].get<std::string>().starts_with(
            "failed to generate identicon: quiltmark: complexity score"));
        EXPECT_FALSE(fs::exists(file));
      } else if (l.contains("skipped")) {
        EXPECT_EQ(l["file"], "bob.svg");
        EXPECT_EQ(readFile(file), "kept");
      } else {
        // A line with neither an error nor a skip stands for a file that was made, and its size
        // must match the file on disk.
        EXPECT_EQ(l["bytes"].get<uint64_t>(), fs::file_size(file)) << file;
        EXPECT_EQ(readFile(file), generated(values[i]));
      }
    }
    EXPECT_NE(lines[4]["file"], lines[3]["file"]);  // a/b got a name of its own
  }
  // The manifest file is whole, and nothing else of it is left.
  for (const auto& e : fs::directory_iterator(cwd())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".manifest")) << e.path();
  }
}

TEST_F(BatchCommandTest, ARunResumedAfterAKillEndsLikeOneThatWasNotKilled) {
  std::string list;
  for (int i = 0; i < 6000; ++i) list += "resume-" + std::to_string(i) + "\n";
  writeFile(cwd() / "in.txt", list);
  // The reference: the same list run without a break into a directory of its own.
  const ToolRun once = run({"batch", "in.txt", "-d", "once", "--format", "png", "--size", "24"});
  ASSERT_TRUE(once.status == 0 || once.status == 1) << once.err;  // a few refused values
  const ToolRun killed =
      runToolWith(cwd(), {"batch", "in.txt", "-d", "out", "--format", "png", "--size", "24"},
                  cleanEnv(home()), [&](pid_t pid) {
                    for (int i = 0; i < 3000; ++i) {
                      // Waits for 200 entries so that the kill comes with part of the work done,
                      // leaving the resumed run both files to skip and values to make.
                      if (fs::exists(out()) && std::distance(fs::directory_iterator(out()),
                                                             fs::directory_iterator()) >= 200) {
                        break;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                    ::kill(pid, SIGKILL);
                  });
  // SIGKILL is 9, so the status is 137, the way a shell reports a death by signal. Any other
  // status means that the run ended before the kill and there was nothing to resume.
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const ToolRun resumed =
      run({"batch", "in.txt", "-d", "out", "--format", "png", "--size", "24", "--skip-existing"});
  EXPECT_NE(resumed.err.find(" skipped, "), std::string::npos) << resumed.err;
  // Compares bytes as well as names. A file left half written by the kill would be skipped by the
  // resumed run because its name exists, and would show up here as a difference.
  EXPECT_EQ(contentsOf(out()), contentsOf(cwd() / "once"));  // no temporary left either
}

}  // namespace
}  // namespace quiltmark::cli
