// The generate command against the built executable: arguments, output bytes, output files
// and the confinement of output paths.
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <thread>

#include "support/facts_json.hpp"
#include "support/webp_decode.hpp"
#include "tool/e2e_fixture.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli::testing {
namespace {

class GenerateE2E : public CliE2E {};

using quiltmark::testing::ExpectJsonOfFacts;
using quiltmark::testing::LibraryFacts;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Bytes in base64 with padding, written out plainly.
std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      n = n << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= bytes.size() - i ? kDigits[(n >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// A PNG file's pixels as straight RGBA, as libpng reads it; empty if it does not.
std::vector<uint8_t> pngPixels(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok ? pixels : std::vector<uint8_t>();
}

quiltmark::testing::DecodedWebP decodeWebP(const std::string& file) {
  return quiltmark::testing::DecodeWebP(std::vector<uint8_t>(file.begin(), file.end()));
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
  const Case cases[] = {
      {{"generate", "hello"}, "hello", 200, false},
      {{"generate", " hello "}, " hello ", 200, false},  // used unchanged, not trimmed
      {{"generate", "hello", "--format", "png", "-s", "64"}, "hello", 64, true},
      {{"-f", "png", "generate", "user@example.com"}, "user@example.com", 200, true},
      {{"generate", "--", "-x y"}, "-x y", 200, false},         // after "--" even a dash is a value
      {{"generate", "hello", "-o", "-"}, "hello", 200, false},  // "-" is standard output
      {{"generate", "hello", "-f", "png", "--output", "-"}, "hello", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, libraryOutput(c.value, c.size, DefaultConfig(), c.png));
  }
  EXPECT_NE(libraryOutput(" hello ", 200), libraryOutput("hello", 200));
  EXPECT_EQ(ListDir(work), std::vector<std::string>{});  // no file named "-"

  // A file named "-" is still written when named as a path.
  auto r = run({"generate", "hello", "-o", "./-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(work + "/-"), libraryOutput("hello", 200));
}

// --format webp from every source, lossless unless a quality is given; the quality changes
// no other format.
TEST_F(GenerateE2E, WebPIsTheLibrarysFileLosslessOrAtTheQualityGiven) {
  WriteFile(work + "/lossy.yaml", "format: webp\nwebp-quality: 90\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {{"-f", "webp"}, {}, LibraryWebP("hello", 200)},
      {{"--format", "webp", "-s", "64", "--webp-quality", "75"}, {}, LibraryWebP("hello", 64, 75)},
      {{},
       {{"QUILTMARK_FORMAT", "webp"}, {"QUILTMARK_WEBP_QUALITY", "40"}},
       LibraryWebP("hello", 200, 40)},
      {{"--config", "lossy.yaml"}, {}, LibraryWebP("hello", 200, 90)},
      // The command line over the environment over the file.
      {{"--config", "lossy.yaml", "--webp-quality", "10"},
       {{"QUILTMARK_WEBP_QUALITY", "40"}},
       LibraryWebP("hello", 200, 10)},
      {{"--config", "lossy.yaml"},
       {{"QUILTMARK_WEBP_QUALITY", "40"}},
       LibraryWebP("hello", 200, 40)},
      // No older bare name for a new option.
      {{"-f", "webp"}, {{"WEBP-QUALITY", "40"}, {"WEBP_QUALITY", "40"}}, LibraryWebP("hello", 200)},
      {{"-f", "png", "--webp-quality", "75"},
       {},
       libraryOutput("hello", 200, DefaultConfig(), true)},
      {{"--webp-quality", "75"}, {}, libraryOutput("hello", 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"generate", "hello"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // Each quality is a file of its own, and none is the lossless one.
  EXPECT_NE(LibraryWebP("hello", 200, 10), LibraryWebP("hello", 200, 40));
  EXPECT_NE(LibraryWebP("hello", 200, 90), LibraryWebP("hello", 200));
}

// The lossless file holds exactly the PNG file's pixels; a lossy one is a lossy file of the
// same size, whose pixels are not promised.
TEST_F(GenerateE2E, LosslessWebPHoldsThePngPixels) {
  for (const std::vector<std::string>& settings :
       {std::vector<std::string>{"-s", "64"},
        {"-s", "100", "--bg-color", "#336699"},
        {"-s", "33", "--padding", "0", "--hue-restrictions", "120"}}) {
    SCOPED_TRACE(::testing::PrintToString(settings));
    auto made = [&](std::vector<std::string> format) {
      std::vector<std::string> args = {"generate", "pixels"};
      args.insert(args.end(), settings.begin(), settings.end());
      args.insert(args.end(), format.begin(), format.end());
      auto r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
    };
    const std::vector<uint8_t> png = pngPixels(made({"-f", "png"}));
    ASSERT_FALSE(png.empty());
    const auto lossless = decodeWebP(made({"-f", "webp"}));
    ASSERT_TRUE(lossless.ok);
    EXPECT_EQ(lossless.format, 2);
    EXPECT_TRUE(lossless.rgba == png);
    const auto lossy = decodeWebP(made({"-f", "webp", "--webp-quality", "50"}));
    ASSERT_TRUE(lossy.ok);
    EXPECT_EQ(lossy.format, 1);
    EXPECT_EQ(lossy.width, lossless.width);
    EXPECT_EQ(lossy.height, lossless.height);
  }
}

// A quality outside 1 to 100, or no number, stops the run with one line, from every source,
// whatever the format, and nothing is written.
TEST_F(GenerateE2E, ABadWebPQualityIsRefusedWhereverItComesFrom) {
  const std::string range = "Error: webp-quality must be between 1 and 100, got ";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string file;  // the configuration file c.yaml, if any
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--webp-quality", "0"}, {}, "", range + "0"},
      {{"--webp-quality", "101"}, {}, "", range + "101"},
      {{"--webp-quality", "-5", "-f", "png"}, {}, "", range + "-5"},
      {{"--webp-quality", "abc"},
       {},
       "",
       R"(Error: invalid argument "abc" for "--webp-quality" flag: not an integer)"},
      {{"--webp-quality", "50.5"},
       {},
       "",
       R"(Error: invalid argument "50.5" for "--webp-quality" flag: not an integer)"},
      {{}, {{"QUILTMARK_WEBP_QUALITY", "0"}}, "", range + "0"},
      {{},
       {{"QUILTMARK_WEBP_QUALITY", "abc"}},
       "",
       R"(Error: invalid value "abc" for QUILTMARK_WEBP_QUALITY: not an integer)"},
      {{}, {}, "webp-quality: 0\n", range + "0"},
      {{}, {}, "webp-quality: 250\n", range + "250"},
      {{},
       {},
       "webp-quality: abc\n",
       R"(Error: invalid value "abc" for webp-quality in config: not an integer)"},
      // A good value from elsewhere does not hide a bad one that wins.
      {{"--webp-quality", "0"}, {{"QUILTMARK_WEBP_QUALITY", "50"}}, "", range + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    std::vector<std::string> args = {"generate", "v", "-f", "webp", "-o", "v.webp"};
    if (!c.file.empty()) {
      WriteFile(work + "/c.yaml", c.file);
      args.insert(args.end(), {"--config", "c.yaml"});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string err = r.err;
    if (err.starts_with("Using config file: ")) err.erase(0, err.find('\n') + 1);
    EXPECT_EQ(err.substr(0, err.find('\n')), c.firstLine) << r.err;
    EXPECT_FALSE(exists(work + "/v.webp"));
  }
}

TEST_F(GenerateE2E, ImageBytesAreRefusedOnATerminalAndTextIsNot) {
  const auto refusal = [](const std::string& format) {
    return "Error: refusing to write " + format +
           " bytes to a terminal; use --output or redirect standard output\nUsage:\n  quiltmark "
           "generate <value> [flags]";
  };
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  auto icon = g->Generate(Context::Background(), "hello", 200);
  ASSERT_TRUE(icon);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string refusal;  // the start of standard error; empty: not refused
    std::string out;      // what reaches the terminal
  };
  const Case cases[] = {
      {{"generate", "hello", "-f", "png"}, {}, refusal("PNG"), ""},
      {{"generate", "hello", "-f", "png", "-o", "-"}, {}, refusal("PNG"), ""},
      {{"generate", "hello"}, {{"FORMAT", "png"}}, refusal("PNG"), ""},  // not only a flag's
      {{"generate", "hello", "-f", "webp"}, {}, refusal("WebP"), ""},
      {{"generate", "hello", "--webp-quality", "60"},
       {{"QUILTMARK_FORMAT", "webp"}},
       refusal("WebP"),
       ""},
      {{"generate", "hello"}, {}, "", libraryOutput("hello", 200)},
      {{"generate", "hello", "-o", "-"}, {}, "", libraryOutput("hello", 200)},
      {{"generate", "hello", "-f", "png", "--data-uri"}, {}, "", *icon->ToDataURI("png")},
      {{"generate", "hello", "-f", "webp", "--data-uri"}, {}, "", *icon->ToDataURI("webp")},
      {{"generate", "hello", "-f", "png", "-o", "icon.png"}, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = c.args;
    req.env = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& [k, v] : c.env) req.env[k] = v;
    req.cwd = work;
    req.stdoutTerminal = true;
    auto r = RunProcess(req);
    EXPECT_EQ(r.out, c.out);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(startsWith(r.err, c.refusal)) << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
  // Only the run that named a file wrote one.
  EXPECT_EQ(ListDir(work), std::vector<std::string>{"icon.png"});
  EXPECT_EQ(ReadFile(work + "/icon.png"), libraryOutput("hello", 200, DefaultConfig(), true));
}

TEST_F(GenerateE2E, AnExtensionOfAnotherFormatIsWarnedOfAndTheFormatsBytesAreWritten) {
  struct Case {
    std::string output;
    std::string format;   // --format
    std::string warning;  // the line before "Identicon saved to", if any
  };
  const Case cases[] = {
      {"a.png", "svg",
       "Warning: \"a.png\" names the png format but the bytes written are svg; use --format "
       "png\n"},
      {"b.PNG", "svg",
       "Warning: \"b.PNG\" names the png format but the bytes written are svg; use --format "
       "png\n"},
      {"c.Svg", "png",
       "Warning: \"c.Svg\" names the svg format but the bytes written are png; use --format "
       "svg\n"},
      {"d.WebP", "png",
       "Warning: \"d.WebP\" names the webp format but the bytes written are png; use --format "
       "webp\n"},
      {"e.png", "webp",
       "Warning: \"e.png\" names the png format but the bytes written are webp; use --format "
       "png\n"},
      {"f.svg", "svg", ""},
      {"g.pNg", "png", ""},
      {"h.WEBP", "webp", ""},
      {"i", "svg", ""},
      {"j.txt", "png", ""},
      {"k.jpeg", "svg", ""},
      {"l.png.bak", "svg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto r = run({"generate", "hello", "-o", c.output, "-f", c.format});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.warning + "Identicon saved to " + realWork + "/" + c.output + "\n");
    EXPECT_EQ(ReadFile(work + "/" + c.output),
              c.format == "webp" ? LibraryWebP("hello", 200)
                                 : libraryOutput("hello", 200, DefaultConfig(), c.format == "png"));
  }
}

TEST_F(GenerateE2E, WritesAFileAndSaysWhere) {
  auto r = run({"generate", "hello", "--output", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Identicon saved to " + realWork + "/out.svg\n");
  EXPECT_EQ(ReadFile(work + "/out.svg"), libraryOutput("hello", 200));
  EXPECT_EQ(modeOf(work + "/out.svg"), 0644u);

  // The bytes are those of --format whatever the extension (a warning says so): PNG bytes go
  // into out.svg, replacing what was there.
  r = run({"generate", "hello", "-f", "png", "-o", "out.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(work + "/out.svg"), libraryOutput("hello", 200, DefaultConfig(), true));
}

TEST_F(GenerateE2E, WorkingDirectoryReachedThroughALinkPrintsTheResolvedPath) {
  ASSERT_EQ(::symlink(work.c_str(), (tmp / "worklink").c_str()), 0);
  auto r = run({"generate", "hello", "-o", "sub.svg"}, {}, tmp / "worklink");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Identicon saved to " + realWork + "/sub.svg\n");
  EXPECT_TRUE(exists(work + "/sub.svg"));
}

TEST_F(GenerateE2E, RefusedAndFailedOutputPathsWriteNothing) {
  const std::string outside = tmp / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  WriteFile(outside + "/target.svg", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (work + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target.svg").c_str(), (work + "/filelink.svg").c_str()), 0);
  ASSERT_EQ(::mkdir((work + "/sub").c_str(), 0755), 0);
  char* realOut = ::realpath(outside.c_str(), nullptr);
  const std::string realOutside = realOut;
  std::free(realOut);
  const std::string parentOfWork = realWork.substr(0, realWork.rfind('/'));

  auto outsideMsg = [&](const std::string& given, const std::string& resolved) {
    return "Error: security error: invalid output path: \"" + given + "\" (resolved to \"" +
           resolved + "\") is outside allowed directory \"" + realWork + "\"\n";
  };
  struct Case {
    std::string output;
    std::string firstLine;
  };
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
    EXPECT_NE(r.err.find("Usage:\n  quiltmark generate <value> [flags]"), std::string::npos);
  }
  // Nothing was written anywhere; the link and its target are as they were.
  EXPECT_FALSE(exists(parentOfWork + "/x.svg"));
  EXPECT_FALSE(exists(outside + "/x.svg"));
  EXPECT_FALSE(exists(work + "/sub/new"));
  EXPECT_EQ(ReadFile(outside + "/target.svg"), "keep");
  char buf[4096] = {};
  ASSERT_GT(::readlink((work + "/filelink.svg").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_EQ(std::string(buf), outside + "/target.svg");
}

// As a user whom permission bits bind, with the usual umask: a file replaced keeps its mode,
// and one the user could not write is refused and left as it was.
TEST_F(GenerateE2E, AReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);  // so that nobody reaches the work folder
  ASSERT_EQ(::chmod(work.c_str(), 0777), 0);
  struct Case {
    std::string name;
    mode_t mode;
    std::string err;
  };
  const Case cases[] = {
      {"private.svg", 0600, "Identicon saved to " + realWork + "/private.svg\n"},
      {"ro.svg", 0444,
       "Error: failed to write output file \"" + realWork + "/ro.svg\": open: permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = work + "/" + c.name;
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = {"generate", "hello", "-o", c.name};
    req.env = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
    req.cwd = work;
    const auto r = RunUnprivileged(req);
    if (!r) GTEST_SKIP() << kNoUnprivilegedRun;
    const bool refused = c.err.starts_with("Error: ");
    EXPECT_EQ(r->status, refused ? 1 : 0);
    EXPECT_TRUE(startsWith(r->err, c.err)) << r->err;
    EXPECT_EQ(ReadFile(path), refused ? "old" : libraryOutput("hello", 200));
    EXPECT_EQ(modeOf(path), c.mode);
  }
  EXPECT_EQ(ListDir(work), (std::vector<std::string>{"private.svg", "ro.svg"}));
}

// Every entry below `dir`, reached through descriptors so that paths longer than the system's
// limit work too; `prefix` is prepended to the names.
std::vector<std::string> treeEntries(int dirFd, const std::string& prefix = "") {
  std::vector<std::string> out;
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back(prefix + name);
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      UniqueFd sub(::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      for (auto& n : treeEntries(sub.get(), prefix + name + "/")) out.push_back(std::move(n));
    }
  }
  ::closedir(d);
  return out;
}

// Removes everything below `dirFd`, whatever the length of the paths.
void removeTree(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      UniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      removeTree(sub.get());
      ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name.c_str(), 0);
    }
  }
}

TEST_F(GenerateE2E, ALinkChainLongerThanThePathLimitCannotLeadOutside) {
  // outside/aaa…/aaa… (about 2.8 kB), with M inside it a relative link to a further 2.8 kB of
  // directories; in the working directory A links to the first part by its absolute path and
  // L to A/M. The whole resolved path is longer than any path the kernel resolves at once.
  const std::string outside = tmp / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  const std::string element(200, 'a');
  std::string firstPart = outside;
  std::string secondPart;
  {
    UniqueFd at(::open(outside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < 28; ++i) {
      const std::string name = element.substr(0, 199) + static_cast<char>('a' + i % 26);
      ASSERT_EQ(::mkdirat(at.get(), name.c_str(), 0755), 0) << i;
      at = UniqueFd(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(at);
      if (i < 14) {
        firstPart += "/" + name;
      } else {
        secondPart += (secondPart.empty() ? "" : "/") + name;
      }
    }
  }
  {
    UniqueFd first(::open(firstPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(first);
    ASSERT_EQ(::symlinkat(secondPart.c_str(), first.get(), "M"), 0);
  }
  ASSERT_EQ(::symlink(firstPart.c_str(), (work + "/A").c_str()), 0);
  ASSERT_EQ(::symlink("A/M", (work + "/L").c_str()), 0);
  char* realOut = ::realpath(outside.c_str(), nullptr);
  const std::string resolved =
      std::string(realOut) + firstPart.substr(outside.size()) + "/" + secondPart + "/x.svg";
  std::free(realOut);
  ASSERT_GT(resolved.size(), static_cast<size_t>(PATH_MAX));

  auto r = run({"generate", "escape", "-o", "L/x.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err,
                         "Error: security error: invalid output path: \"L/x.svg\" (resolved "
                         "to \"" +
                             resolved + "\") is outside allowed directory \"" + realWork + "\"\n"))
      << r.err.substr(0, 300);
  UniqueFd outFd(::open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : treeEntries(outFd.get())) {
    EXPECT_EQ(name.find("x.svg"), std::string::npos) << "written outside: " << name;
  }
  removeTree(outFd.get());
}

TEST_F(GenerateE2E, ADirectorySwappedForALinkMeanwhileNeverLeadsOutside) {
  // While the test swaps d (a directory) and dl (a link to ../outside) as fast as it can, the
  // tool writes d/x.svg again and again: each run writes into the directory or is refused.
  const std::string outside = tmp / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((work + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../outside", (work + "/dl").c_str()), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string d = work + "/d", dl = work + "/dl";
    while (!stop.load()) {
      if (::renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, dl.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  constexpr int kRuns = 300;
  int written = 0, refused = 0;
  std::string unexpected;
  for (int i = 0; i < kRuns; ++i) {
    auto r = run({"generate", "race", "-o", "d/x.svg"});
    if (r.status == 0) {
      ++written;
    } else if (r.err.find("Error: security error: invalid output path: \"d/x.svg\"") == 0) {
      ++refused;
    } else if (unexpected.empty()) {
      unexpected = r.err;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(unexpected, "");
  EXPECT_EQ(written + refused, kRuns);
  UniqueFd outFd(::open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(treeEntries(outFd.get()), std::vector<std::string>{});
  // The directory is d or dl now; it holds the file (if any run wrote it) and nothing else.
  struct stat st {};
  ASSERT_EQ(::lstat((work + "/d").c_str(), &st), 0);
  const std::string realName = S_ISDIR(st.st_mode) ? "d" : "dl";
  const std::string linkName = realName == "d" ? "dl" : "d";
  UniqueFd workFd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto all = treeEntries(workFd.get());
  std::sort(all.begin(), all.end());
  std::vector<std::string> want{linkName, realName};
  if (written > 0) want.push_back(realName + "/x.svg");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(all, want);
}

TEST_F(GenerateE2E, ADataUriStandsForTheBytes) {
  auto g = NewGeneratorWithCacheSize(10);
  ASSERT_TRUE(g);
  auto icon = g->Generate(Context::Background(), "hello", 64);
  ASSERT_TRUE(icon);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"generate", "hello", "-s", "64", "--data-uri"}, *icon->ToDataURI("svg")},
      {{"generate", "hello", "-s", "64", "-f", "png", "--data-uri"}, *icon->ToDataURI("png")},
      {{"generate", "hello", "-s", "64", "-f", "webp", "--data-uri"}, *icon->ToDataURI("webp")},
      // A lossy file is the library's at that quality; the library's own URIs are lossless.
      {{"generate", "hello", "-s", "64", "-f", "webp", "--webp-quality", "30", "--data-uri"},
       "data:image/webp;base64," + base64(LibraryWebP("hello", 64, 30))},
      // The quality is WebP's alone.
      {{"generate", "hello", "-s", "64", "-f", "png", "--webp-quality", "30", "--data-uri"},
       *icon->ToDataURI("png")},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  auto r = run({"generate", "hello", "-s", "64", "--data-uri", "-o", "uri.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(work + "/uri.txt"), *icon->ToDataURI("svg"));
}

// The JSON object of the icon's facts, with the settings that made them, to standard output or
// a file; it is never a picture, so it has no format to warn of.
TEST_F(GenerateE2E, JsonGivesTheFactsOfTheIconAndItsSettings) {
  Config config = DefaultConfig();
  config.HueRestrictions = {90, 270};
  config.Padding = 0.1;
  config.BackgroundColor = "#ABC";
  auto r = run({"generate", "hello", "-s", "64", "--json", "--hue-restrictions", "90,270",
                "--padding", "0.1", "--bg-color", "#ABC", "-f", "png"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
  const auto json = nlohmann::json::parse(r.out);
  ExpectJsonOfFacts(json, LibraryFacts("hello", 64, config));
  EXPECT_EQ(json.at("settings"), nlohmann::json::parse(R"({"padding": 0.1, "radius": 0,
      "color-saturation": 0.5, "grayscale-saturation": 0, "color-lightness": [0.4, 0.8],
      "grayscale-lightness": [0.3, 0.9], "hue-restrictions": [90, 270]})"));
  // The documented order of the fields.
  EXPECT_TRUE(r.out.starts_with(R"({"schema":1,"hash":")")) << r.out;
  const std::string printed = r.out;

  r = run({"generate", "hello", "-s", "64", "--json", "--hue-restrictions", "90,270", "--padding",
           "0.1", "--bg-color", "#ABC", "-o", "hello.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Identicon saved to " + work + "/hello.png\n");
  EXPECT_EQ(ReadFile(work + "/hello.png"), printed);  // the format changes nothing of it

  r = run({"generate", "hello", "--json", "--data-uri"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err, "Error: --data-uri and --json cannot be used together\n")) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(GenerateE2E, LibraryRefusalsAreWrapped) {
  auto r = run({"generate", "hello", "--size", "5000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err,
                         "Error: failed to generate identicon: quiltmark: IconSize of 5000 exceeds "
                         "configured limit of 4096\n"))
      << r.err;
}

TEST_F(GenerateE2E, TheComplexityLimitIsAnOption) {
  // user24's hash scores 104.
  const std::string refused =
      "Using config file: c.yaml\n"
      "Error: failed to generate identicon: quiltmark: complexity score of 104 exceeds limit of ";
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the configuration file's text, if any
    int64_t limit;     // what the library must be given to make the same icon
    std::string err;   // the start of standard error, when the run fails
  };
  const Case cases[] = {
      {{}, "", 0, refused + "100 for"},  // the library's default stays
      {{"--max-complexity", "0"}, "", 0, refused + "100 for"},
      {{"--max-complexity", "103"}, "", 0, refused + "103 for"},
      {{"--max-complexity", "104"}, "", 104, ""},
      {{"--max-complexity", "-1"}, "", -1, ""},
      {{}, "max-complexity: -1\n", -1, ""},
      {{"--max-complexity", "100"}, "max-complexity: -1\n", 0, refused + "100 for"},
      {{"--max-complexity", "lots"},
       "",
       0,
       "Error: invalid argument \"lots\" for \"--max-complexity\" flag: not an integer\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.file);
    std::vector<std::string> args = {"generate", "user24", "--config", "c.yaml"};
    WriteFile(work + "/c.yaml", c.file);
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    if (!c.err.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    Config config = DefaultConfig();
    config.MaxComplexity = c.limit;
    EXPECT_EQ(r.out, libraryOutput("user24", 200, config));
  }
}

// 256 MiB of address space holds a 4096 px picture but not libwebp's work on it: the error comes
// back as a value and ends the run, and no file is left, whole or in part.
TEST_F(GenerateE2E, AnEncoderThatRunsOutOfMemoryFailsTheRunAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
  ProcessRequest req;
  req.program = QUILTMARK_CLI_BINARY;
  req.args = {"generate", "alice", "-s", "4096", "-f", "webp", "-o", "big.webp"};
  req.env = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
  req.cwd = work;
  req.limit = ResourceLimit{RLIMIT_AS, rlim_t{256} << 20};
  auto r = RunProcess(req);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err,
                         "Error: failed to generate WebP: quiltmark: WebP rendering failed: "
                         "quiltmark: WebP writer: encoding failed: out of memory\n"))
      << r.err.substr(0, 300);
  EXPECT_EQ(ListDir(work), std::vector<std::string>{});
  // The same limit holds the PNG file, so it is the encoder's work that did not fit.
  req.args = {"generate", "alice", "-s", "4096", "-f", "png", "-o", "big.png"};
  r = RunProcess(req);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
#endif
}

TEST_F(GenerateE2E, StdoutWriteFailureIsReported) {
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
