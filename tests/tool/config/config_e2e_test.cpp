// Options, environment and configuration file merged by the built executable.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "tool/e2e_fixture.hpp"

namespace quiltmark::cli::testing {
namespace {

// No configuration file is written up front; each test puts in place the one it needs. The cases
// of a table share one home and one work directory, so whatever a case leaves there is seen by the
// next.
class ConfigE2E : public CliE2E {
 protected:
  // The size an SVG run used, read from the document's width.
  static std::string widthOf(const std::string& svg) {
    // Takes the first match in the document. Without one the result is empty, which equals no
    // expected width and so fails the comparison.
    auto at = svg.find("width=\"");
    if (at == std::string::npos) return "";
    // Steps over the 7 characters of width=" to the first digit, so width="300" yields 300.
    at += 7;
    return svg.substr(at, svg.find('"', at) - at);
  }
};

// The order is flag, environment, file, then the default of 200. An empty variable counts as unset
// and lets the file's 50 through, but one that is not a number is read as 0 and then refused,
// without falling back on the file.
TEST_F(ConfigE2E, SizePrecedence) {
  struct Case {
    std::string name;
    std::vector<std::string> extraArgs;
    std::map<std::string, std::string> env;
    bool file;
    // The "Error: " at its start also decides which checks the loop makes.
    std::string result;  // the width, or the first line of the error
  };
  const Case cases[] = {
      {"flag beats all", {"--size", "300"}, {{"SIZE", "100"}}, true, "300"},
      {"environment beats file", {}, {{"SIZE", "100"}}, true, "100"},
      {"file beats default", {}, {}, true, "50"},
      {"default", {}, {}, false, "200"},
      {"empty variable ignored", {}, {{"SIZE", ""}}, true, "50"},
      {"text reads as zero", {}, {{"SIZE", "abc"}}, true, "Error: size must be positive, got 0"},
      {"negative flag", {"-s", "-5"}, {}, false, "Error: size must be positive, got -5"},
      {"zero flag", {"-s", "0"}, {}, false, "Error: size must be positive, got 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written or removed for every case, as the file of an earlier case would otherwise still be
    // found. It does not matter if unlink finds nothing to remove.
    if (c.file) {
      WriteFile(home + "/.quiltmark.yaml", "size: 50\n");
    } else {
      ::unlink((home + "/.quiltmark.yaml").c_str());
    }
    std::vector<std::string> args = {"generate", "v"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    auto r = run(args, c.env);
    if (startsWith(c.result, "Error: ")) {
      EXPECT_EQ(r.status, 1);
      // Searched for rather than matched at the start, because the announcement of the file can
      // come before the error.
      EXPECT_NE(r.err.find(c.result + "\n"), std::string::npos) << r.err;
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(widthOf(r.out), c.result);
    }
  }
}

// An option can be set by a variable with the QUILTMARK_ prefix or, for the older ones, by a bare
// name such as SIZE. The prefixed one loses to the flag and beats the bare one and the file.
// Output is compared with what the library gives for the expected Config, so a value that is read
// but not passed on fails too.
TEST_F(ConfigE2E, EnvironmentVariables) {
  // Starts from the default configuration, so a case states just the field it expects to differ.
  auto with = [](const std::function<void(Config&)>& change) {
    Config c = DefaultConfig();
    change(c);
    return c;
  };
  const std::string announce = "Using config file: " + home + "/.quiltmark.yaml\n";
  const std::string paddingWarning =
      "Warning: environment variable PADDING=\"abc\" is not a number; read as 0\n";
  // The default values let a case name only the fields it cares about. Designated initializers
  // must follow the order of declaration, so a new field has to be placed with that in mind.
  struct Case {
    std::string name;
    std::vector<std::string> args = {};
    std::map<std::string, std::string> env = {};
    bool file = false;  // ~/.quiltmark.yaml with size: 50
    std::string value = "v";
    // 0 is no valid size and marks a case that must fail.
    int64_t size = 200;
    Config config = DefaultConfig();
    std::string err = {};  // all of standard error
  };
  const Case cases[] = {
      {.name = "prefixed beats bare",
       .env = {{"QUILTMARK_SIZE", "100"}, {"SIZE", "300"}},
       .size = 100},
      {.name = "flag beats prefixed",
       .args = {"--size", "300"},
       .env = {{"QUILTMARK_SIZE", "100"}},
       .size = 300},
      {.name = "prefixed beats file",
       .env = {{"QUILTMARK_SIZE", "100"}},
       .file = true,
       .size = 100,
       .err = announce},
      {.name = "an empty prefixed variable is not set",
       .env = {{"QUILTMARK_SIZE", ""}, {"SIZE", "64"}},
       .size = 64},
      {.name = "hyphens as underscores",
       .env = {{"QUILTMARK_BG_COLOR", "#ffffff"}, {"QUILTMARK_COLOR_SATURATION", "0.3"}},
       .config = with([](Config& c) {
         c.BackgroundColor = "#ffffff";
         c.ColorSaturation = 0.3;
       })},
      {.name = "a prefixed list is comma-separated, as the option",
       .env = {{"QUILTMARK_HUE_RESTRICTIONS", "0,120"}},
       .config = with([](Config& c) {
         // The same text in the bare variable would give the single hue 0, because a bare list is
         // split at blanks and not at commas.
         c.HueRestrictions = {0, 120};
       })},
      {.name = "a bare number that cannot be read is 0, with a warning",
       .env = {{"PADDING", "abc"}},
       .config = with([](Config& c) { c.Padding = 0; }),
       .err = paddingWarning},
      {.name = "a bare number with a zero fraction reads", .env = {{"SIZE", "64.0"}}, .size = 64},
      {.name = "a bare integer that cannot be read is 0, with a warning",
       .env = {{"SIZE", "12.5"}},
       .size = 0,
       .err = "Warning: environment variable SIZE=\"12.5\" is not an integer; read as 0\n"
              "Error: size must be positive, got 0\n"},
      {.name = "a bare text is no number to warn about",
       .env = {{"BG-COLOR", "#ffffff"}},
       .config = with([](Config& c) { c.BackgroundColor = "#ffffff"; })},
      {.name = "no warning for a bare name under a flag",
       .args = {"--padding", "0.1"},
       .env = {{"PADDING", "abc"}},
       .config = with([](Config& c) { c.Padding = 0.1; })},
      {.name = "no warning for a bare name under the prefixed one",
       .env = {{"PADDING", "abc"}, {"QUILTMARK_PADDING", "0.1"}},
       .config = with([](Config& c) { c.Padding = 0.1; })},
      {.name = "a new option's prefixed variable",
       .env = {{"QUILTMARK_MAX_COMPLEXITY", "-1"}},
       .value = "user24",
       .config = with([](Config& c) { c.MaxComplexity = -1; })},
      // user24 scores 104: only a limit that reached the library lets it through.
      {.name = "a new option has no bare name",
       .env = {{"MAX_COMPLEXITY", "-1"}, {"MAX-COMPLEXITY", "-1"}},
       .value = "user24",
       .size = 0,
       .err = "Error: failed to generate identicon: quiltmark: complexity score of 104 exceeds "
              "limit of 100 for input hash 18727a6252479...\n"},
      {.name = "the radius from its flag",
       .args = {"--radius", "0.25"},
       .config = with([](Config& c) { c.Radius = 0.25; })},
      {.name = "the radius from its prefixed variable, and never from a bare name",
       .env = {{"QUILTMARK_RADIUS", "0.5"}, {"RADIUS", "0.1"}},
       .config = with([](Config& c) { c.Radius = 0.5; })},
      {.name = "no bare name for the radius", .env = {{"RADIUS", "0.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) {
      WriteFile(home + "/.quiltmark.yaml", "size: 50\n");
    } else {
      ::unlink((home + "/.quiltmark.yaml").c_str());
    }
    std::vector<std::string> args = {"generate", c.value};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.env);
    // For a failing case err is only the start of standard error, and there is no picture to
    // compare, so the rest of the loop is skipped.
    if (c.size == 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, libraryOutput(c.value, c.size, c.config));
    // Compared whole, so an unexpected warning fails the case. This is what shows that a flag or a
    // prefixed variable silences the warning about a bad bare name.
    EXPECT_EQ(r.err, c.err);
  }
}

// Three icons are made in one run, so a warning given for each icon would appear three times and
// break the exact comparison. The bad bare value is no failure either: all three icons succeed
// with the padding read as 0.
TEST_F(ConfigE2E, AWarningIsSaidOncePerRun) {
  WriteFile(work + "/in.txt", "a\nb\nc\n");
  auto r = run({"batch", "in.txt", "--output-dir", "out"}, {{"PADDING", "abc"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Warning: environment variable PADDING=\"abc\" is not a number; read as 0\n"
            "Batch processing complete: 3 succeeded, 0 failed\n");
}

// A prefixed variable that cannot be read ends the run, where a bare one is read as 0 with a
// warning. The error names the variable and stands alone, without the usage text that follows a
// bad flag.
TEST_F(ConfigE2E, APrefixedVariableIsCheckedAsItsOptionIs) {
  WriteFile(work + "/in.txt", "a\n");
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
    // The output goes into the out directory, so a run that got past the check would leave a file
    // there to be found.
    std::vector<std::string> args = {"generate", "v", "--output", "out/icon.svg"};
  };
  const Case cases[] = {
      {{{"QUILTMARK_SIZE", "abc"}}, R"(invalid value "abc" for QUILTMARK_SIZE: not an integer)"},
      // Stricter than a bare name, which reads a zero fraction.
      {{{"QUILTMARK_SIZE", "12.0"}}, R"(invalid value "12.0" for QUILTMARK_SIZE: not an integer)"},
      {{{"QUILTMARK_SIZE", "99999999999999999999"}},
       R"(invalid value "99999999999999999999" for QUILTMARK_SIZE: value out of range)"},
      {{{"QUILTMARK_PADDING", "wide"}},
       R"(invalid value "wide" for QUILTMARK_PADDING: not a number)"},
      {{{"QUILTMARK_FORMAT", "PNG"}},
       R"(invalid value "PNG" for QUILTMARK_FORMAT: must be one of "png", "svg" or "webp")"},
      {{{"QUILTMARK_MAX_COMPLEXITY", "none"}},
       R"(invalid value "none" for QUILTMARK_MAX_COMPLEXITY: not an integer)"},
      {{{"QUILTMARK_RADIUS", "round"}},
       R"(invalid value "round" for QUILTMARK_RADIUS: not a number)"},
      // Checked even where a flag wins, and before a bare name is looked at.
      {{{"QUILTMARK_SIZE", "abc"}, {"PADDING", "abc"}},
       R"(invalid value "abc" for QUILTMARK_SIZE: not an integer)",
       {"generate", "v", "--size", "64", "--output", "out/icon.svg"}},
      {{{"QUILTMARK_PNG_SUPERSAMPLING", "2x"}},
       R"(invalid value "2x" for QUILTMARK_PNG_SUPERSAMPLING: not an integer)",
       {"batch", "in.txt", "--output-dir", "out"}},
  };
  // Has to exist before the first run: if it were missing, a failed write could pass for a refused
  // variable.
  ASSERT_EQ(::mkdir((work + "/out").c_str(), 0755), 0);
  // This file would be announced if it were read, so its absence from standard error shows that
  // the variables are checked first.
  WriteFile(home + "/.quiltmark.yaml", "size: 50\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // One line, before the file is even read.
    EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    // rmdir succeeds only on an empty directory, which makes it the check that nothing was
    // written. If it fails, the mkdir after it fails as well because the directory is still there,
    // and the test ends instead of running later cases over the leftovers.
    EXPECT_EQ(::rmdir((work + "/out").c_str()), 0) << "something was written";
    ASSERT_EQ(::mkdir((work + "/out").c_str(), 0755), 0);
  }
}

// The option is split at commas and adds up over its occurrences; the bare variable is split at
// blanks. Each entry then gives its leading number, so HUE-RESTRICTIONS=0,120 is a single entry
// that reads as 0 and drops the 120.
TEST_F(ConfigE2E, HueAndLightnessOptionsReachTheLibrary) {
  auto withHues = [](std::vector<double> hues) {
    Config c = DefaultConfig();
    c.HueRestrictions = std::move(hues);
    return c;
  };
  Config lightness = DefaultConfig();
  lightness.ColorLightnessRange = {0.2, 0.7};
  Config grayLightness = DefaultConfig();
  grayLightness.GrayscaleLightnessRange = {0.1, 0.5};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    Config config;
  };
  const Case cases[] = {
      {"comma list", {"--hue-restrictions", "0,120,240"}, {}, withHues({0, 120, 240})},
      {"repeated option adds",
       {"--hue-restrictions", "0", "--hue-restrictions=120,240"},
       {},
       withHues({0, 120, 240})},
      {"leading number of an entry", {"--hue-restrictions", "120deg"}, {}, withHues({120})},
      {"empty option value", {"--hue-restrictions="}, {}, DefaultConfig()},
      // One value per occurrence: what follows is an option or an argument again.
      {"value then option", {"--hue-restrictions", "90", "-s", "200"}, {}, withHues({90})},
      {"blank-separated variable",
       {},
       {{"HUE-RESTRICTIONS", "0 120 240"}},
       withHues({0, 120, 240})},
      {"comma in variable is one entry", {}, {{"HUE-RESTRICTIONS", "0,120"}}, withHues({0})},
      {"lightness with blanks", {"--color-lightness", " 0.2 , 0.7 "}, {}, lightness},
      {"grayscale lightness from variable",
       {},
       {{"GRAYSCALE-LIGHTNESS", "0.1,0.5"}},
       grayLightness},
      {"empty lightness keeps the default", {"--color-lightness="}, {}, DefaultConfig()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The value must be the same one given to libraryOutput below, since the picture depends on
    // it.
    std::vector<std::string> args = {"generate", "hue-test"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    // 200 is the default size, and the case that passes -s gives 200 as well, so one comparison
    // serves every case.
    EXPECT_EQ(r.out, libraryOutput("hue-test", 200, c.config));
  }
  // The hue list does change the picture, so the comparisons above mean something.
  EXPECT_NE(libraryOutput("hue-test", 200, withHues({0, 120, 240})),
            libraryOutput("hue-test", 200, withHues({0})));
}

// Bad options and bad values from bare variables both end with status 1, nothing on standard
// output, and the usage text after the error. No configuration file exists here, so the error is
// the first thing on standard error.
TEST_F(ConfigE2E, OptionAndConfigurationErrors) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Can hold a line break: for "a,b" both numbers are reported, one on each line.
    std::string firstLine;
  };
  // In the case with "=," and then 90, the 90 is left as a second argument beside v. The wrong
  // number of arguments is reported, not the empty hue entries, so arguments are counted before
  // the list is parsed.
  const Case cases[] = {
      {{"--hue-restrictions", "x"}, {}, "Error: invalid hue restriction \"x\": expected a number"},
      // An empty entry is an entry without a number; the value taken is only what was given.
      {{"--hue-restrictions=,", "-s", "10"},
       {},
       "Error: invalid hue restriction \"\": unexpected end of input"},
      {{"--hue-restrictions", "0,,120"},
       {},
       "Error: invalid hue restriction \"\": unexpected end of input"},
      {{"--hue-restrictions=,", "90"}, {}, "Error: accepts 1 arg(s), received 2"},
      // NaN is outside every range, from the command line, the environment or a file.
      {{"--padding", "nan"},
       {},
       "Error: invalid configuration: padding must be between 0.0 and 0.5, got NaN"},
      {{},
       {{"COLOR-SATURATION", "NaN"}},
       "Error: invalid configuration: color saturation must be between 0.0 and 1.0, got NaN"},
      {{"--color-lightness", "nan,0.5"},
       {},
       "Error: invalid configuration: color lightness range values must be between 0.0 and 1.0, "
       "got [NaN, 0.500000]"},

      {{"--color-lightness", "0.4"},
       {},
       "Error: invalid color-lightness format: expected 'min,max', got \"0.4\""},
      {{"--grayscale-lightness", "0.4,0.6,0.8"},
       {},
       "Error: invalid grayscale-lightness format: expected 'min,max', got \"0.4,0.6,0.8\""},
      {{"--color-lightness", "a,b"},
       {},
       "Error: invalid color-lightness value: invalid number \"a\"\ninvalid number \"b\""},
      {{"--color-lightness", "0.8,0.4"},
       {},
       "Error: invalid configuration: color lightness range min must be less than max, got "
       "[0.800000, 0.400000]"},
      {{"--bg-color", "fff"},
       {},
       "Error: invalid configuration: quiltmark: invalid input for background_color: must be a "
       "valid hex color in #RGB or #RRGGBB format (got: fff)"},
      {{"--format", "PNG"},
       {},
       "Error: invalid argument \"PNG\" for \"-f, --format\" flag: must be one of \"png\", "
       "\"svg\" or \"webp\""},
      {{},
       {{"FORMAT", "gif"}},
       "Error: invalid format in config: must be one of \"png\", \"svg\" or \"webp\""},
      {{"--size", "abc"},
       {},
       "Error: invalid argument \"abc\" for \"-s, --size\" flag: not an integer"},
      {{"--padding", "wide"},
       {},
       "Error: invalid argument \"wide\" for \"-p, --padding\" flag: not a number"},
      {{"--radius", "round"},
       {},
       "Error: invalid argument \"round\" for \"--radius\" flag: not a number"},
      {{"--radius", "0.6"},
       {},
       "Error: invalid configuration: radius must be between 0.0 and 0.5, got 0.600000"},
      {{"--radius=-0.1"},
       {},
       "Error: invalid configuration: radius must be between 0.0 and 0.5, got -0.100000"},
      {{"--radius", "nan"},
       {},
       "Error: invalid configuration: radius must be between 0.0 and 0.5, got NaN"},
      {{"--radius", "inf"},
       {},
       "Error: invalid configuration: radius must be between 0.0 and 0.5, got +Inf"},
      {{"--bogus"}, {}, "Error: unknown flag: --bogus"},
      {{"--size"}, {}, "Error: flag needs an argument: --size"},
      {{"-o"}, {}, "Error: flag needs an argument: --output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    std::vector<std::string> args = {"generate", "v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Including the usage heading makes sure that no further text comes between the error and the
    // usage.
    EXPECT_TRUE(startsWith(r.err, c.firstLine + "\nUsage:\n")) << r.err;
  }
}

// .nan is how YAML writes NaN. The file itself is readable, so it is announced first and its value
// refused afterwards, which ends the run, unlike a file that cannot be read.
TEST_F(ConfigE2E, NaNInAFileIsRefusedLikeAnyValueOutOfRange) {
  WriteFile(work + "/c.yaml", "grayscale-saturation: .nan\n");
  auto r = run({"--config", "c.yaml", "generate", "v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err,
                         "Using config file: c.yaml\nError: invalid configuration: "
                         "grayscale saturation must be between 0.0 and 1.0, got NaN\n"))
      << r.err;
  EXPECT_EQ(r.out, "");
}

// Every text asks for the same size and format, so one expected picture serves them all. The keys
// differ in case between files, and the .dotenv text also has an export before a key.
TEST_F(ConfigE2E, EachFileFormat) {
  struct Case {
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {"c.yaml", "size: 64\nformat: png\n"},
      {"c.yml", "SIZE: 64\nFormat: png\n"},  // keys without regard to case
      {"c.json", "{\"size\": 64, \"format\": \"png\"}"},
      {"c.toml", "size = 64\nformat = \"png\"\n"},
      {"c.env", "size=64\nformat=png\n"},
      {"c.dotenv", "export SIZE=64\nFORMAT=png\n"},
  };
  // The true goes with the png format that every text sets; the size of 64 has to match them too.
  const std::string expected = libraryOutput("v", 64, DefaultConfig(), true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(work + "/" + c.file, c.text);
    auto r = run({"--config", c.file, "generate", "v"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Using config file: " + c.file + "\n");
    EXPECT_EQ(r.out, expected);
  }
}

// The steps build on one another in the same home: first no file, then a YAML file, then a JSON
// file beside it.
TEST_F(ConfigE2E, HomeFileIsFoundAndAnnounced) {
  auto r = run({"generate", "v"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // no file: nothing said about configuration

  // Left in place for the last step, where a size of 48 instead of 32 shows which of the two files
  // was read.
  WriteFile(home + "/.quiltmark.yaml", "size: 32\n");
  r = run({"generate", "v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Using config file: " + home + "/.quiltmark.yaml\n");
  EXPECT_EQ(r.out, libraryOutput("v", 32));

  // A JSON file earlier in the search order wins, and is parsed as YAML.
  WriteFile(home + "/.quiltmark.json", "{\"size\": 48}\n");
  r = run({"generate", "v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Using config file: " + home + "/.quiltmark.json\n");
  EXPECT_EQ(r.out, libraryOutput("v", 48));
}

// A file that cannot be read or parsed costs only its settings: the run reports it on standard
// error, exits 0 and draws with the defaults, hence the size of 200.
TEST_F(ConfigE2E, UnreadableConfigurationIsReportedAndTheCommandStillRuns) {
  ASSERT_EQ(::mkdir((work + "/dir.yaml").c_str(), 0755), 0);
  WriteFile(work + "/bad.yaml", "size: [1\n");
  WriteFile(work + "/c.ini", "size=1\n");
  struct Case {
    std::string file;
    // A text ending in a line break is all of standard error; one without it is only the start,
    // for wording that belongs to the parser.
    std::string line;
  };
  const Case cases[] = {
      {"missing.yaml", "Error reading config file: open missing.yaml: no such file or directory\n"},
      {"dir.yaml", "Error reading config file: read dir.yaml: is a directory\n"},
      {"c.ini", "Error reading config file: unsupported config type \"ini\"\n"},
      {"bad.yaml", "Error reading config file: yaml-cpp: error at line "},  // the parser's words
      {"zero.yaml", "Error reading config file: read zero.yaml: not a regular file\n"},
      {"deep.json", "Error reading config file: json: nesting deeper than 64 levels\n"},
  };
  // /dev/zero has no end, so a program that read its configuration to the end of the file would
  // never finish. The link also checks that the type is taken from the target and not from the
  // .yaml name.
  ASSERT_EQ(::symlink("/dev/zero", (work + "/zero.yaml").c_str()), 0);
  // The brackets are balanced, so depth is the only thing wrong with the text. Thousands of levels
  // could exhaust the stack of a recursive parser that had no limit.
  WriteFile(work + "/deep.json",
            "{\"x\": " + std::string(30000, '[') + std::string(30000, ']') + "}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = run({"generate", "v", "--config", c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.line.back() == '\n') {
      EXPECT_EQ(r.err, c.line);
    } else {
      EXPECT_TRUE(startsWith(r.err, c.line)) << r.err;
    }
    EXPECT_EQ(r.out, libraryOutput("v", 200));
  }
}

// A configuration file that is a pipe or a device is reported as unreadable without being
// opened: nothing waits for a pipe's writer, and no driver is asked to open. One reached
// through a symbolic link is read as before.
TEST_F(ConfigE2E, OnlyARegularFileIsOpenedAsTheConfigurationFile) {
  const std::string fifo = work + "/fifo.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string homeFile = home + "/.quiltmark.yaml";
  // Stands where the default search looks, for the case without --config. It remains there during
  // the other cases, whose expected output does not mention it, so a file named by --config
  // replaces the search.
  ASSERT_EQ(::mkfifo(homeFile.c_str(), 0644), 0);
  // /dev/null's numbers under a name of this test's own, so that no other process opens it.
  const std::string device = work + "/null.yaml";
  // Creating a device node normally needs privileges, so a failure here only drops that case and
  // does not fail the test.
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  WriteFile(work + "/real.yaml", "size: 32\n");
  ASSERT_EQ(::symlink("real.yaml", (work + "/link.yaml").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string watched;  // "" where the file is to be read
    std::string err;
    int64_t size;
  };
  // The two pipes must leave the default size of 200, while the link must lead to the file's 32,
  // so that a check on the link itself, and not its target, would show.
  std::vector<Case> cases = {
      {{"--config", "fifo.yaml"},
       fifo,
       "Error reading config file: read fifo.yaml: not a regular file\n",
       200},
      {{}, homeFile, "Error reading config file: read " + homeFile + ": not a regular file\n", 200},
      {{"--config", "link.yaml"}, "", "Using config file: link.yaml\n", 32},
  };
  if (haveDevice) {
    cases.push_back({{"--config", "null.yaml"},
                     device,
                     "Error reading config file: read null.yaml: not a regular file\n",
                     200});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // Non-blocking, because the expected result is no event at all and a blocking read below would
    // then wait forever. Close-on-exec keeps the descriptor out of the program under test.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    if (!c.watched.empty()) {
      // Must be in place before the run, as inotify reports only what happens after the watch is
      // added. Asking for a file's type with stat does not count as an open.
      ASSERT_GE(::inotify_add_watch(watch, c.watched.c_str(), IN_OPEN), 0);
    }
    std::vector<std::string> args = {"generate", "v"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    char events[4096];
    // The run is over by now, so an open by the program would already be in the queue.
    const ssize_t n = ::read(watch, events, sizeof events);
    // Saved at once, since close and the checks that follow may change errno.
    const int readErr = errno;
    ::close(watch);
    // Checked only after the close, so that a failing run does not leave the descriptor open.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, libraryOutput("v", c.size));
    // Without a watch the queue is empty whatever the program did, so the case of the link proves
    // nothing here.
    if (!c.watched.empty()) {
      EXPECT_EQ(n, -1) << "the file was opened";
      // EAGAIN means that the queue was empty; any other error would mean the read itself failed
      // and says nothing about opens.
      EXPECT_EQ(readErr, EAGAIN);
    }
  }
}

}  // namespace
}  // namespace quiltmark::cli::testing
