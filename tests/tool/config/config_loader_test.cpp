/*
 * Fills a ConfigLoader from each of its sources and checks what the typed getters give back.
 * Values go in as defaults, as parsed file text, as environment values and as flags; a lookup
 * takes the strongest source that has the key and converts the value to the type asked for.
 * Parsing is reached in two ways: ReadConfig gets text and a format name directly, while
 * ReadInConfig first finds and opens a file, so its tests build real files in a temporary
 * directory. Most refusals are compared by their whole message, so a change of wording has to be
 * made here too.
 */
#include "tool/config/config_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process_runner.hpp"
#include "tool/config/config_formats.hpp"

namespace quiltmark::cli {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ConfigLoaderTest, FlagBeatsEnvironmentBeatsFileBeatsDefault) {
  ConfigLoader loader;
  loader.SetDefault("size", Value::Int(200));
  // The sources are added from weakest to strongest and read back after each step, so a failure
  // shows which layer is out of order: 200, then 50, 100 and 300.
  EXPECT_EQ(loader.GetInt("size"), 200);

  ASSERT_TRUE(loader.ReadConfig("size: 50\n", "yaml"));
  EXPECT_EQ(loader.GetInt("size"), 50);

  loader.SetEnv("SIZE", Value::String("100"));  // keys without regard to case
  EXPECT_EQ(loader.GetInt("size"), 100);

  // The default, the file and the environment all hold "size" by now, yet HasFlag is false: it
  // answers for the flag source alone, not for whether the key has a value.
  EXPECT_FALSE(loader.HasFlag("size"));
  loader.SetFlag("size", Value::Int(300));  // given on the command line
  EXPECT_TRUE(loader.HasFlag("Size"));
  EXPECT_EQ(loader.GetInt("size"), 300);
}

TEST(ConfigLoaderTest, FileKeysMatchWithoutRegardToCase) {
  ConfigLoader loader;
  loader.SetDefault("size", Value::Int(200));
  ASSERT_TRUE(loader.ReadConfig("Size: 64\nPADDING: 0.2\n", "yaml"));
  EXPECT_EQ(loader.GetInt("size"), 64);
  // The case is ignored on both sides: the file wrote "Size", the default "size", and the lookup
  // may use either or neither.
  EXPECT_EQ(loader.GetInt("SIZE"), 64);
  EXPECT_DOUBLE_EQ(loader.GetFloat("padding"), 0.2);
}

TEST(ConfigLoaderTest, NullInTheFileFallsBackToTheDefault) {
  ConfigLoader loader;
  loader.SetDefault("bg-color", Value::String(""));
  // An unquoted "#" starts a YAML comment, so this key has no value.
  ASSERT_TRUE(loader.ReadConfig("bg-color: #fff\n", "yaml"));
  EXPECT_EQ(loader.GetString("bg-color"), "");
  // The same loader reads a second text, and its quoted value takes the place of the null left by
  // the first one.
  ASSERT_TRUE(loader.ReadConfig("bg-color: \"#fff\"\n", "yaml"));
  EXPECT_EQ(loader.GetString("bg-color"), "#fff");
}

TEST(ConfigLoaderTest, LookupsConvertLeniently) {
  struct Case {
    Value value;
    int64_t asInt;
    double asFloat;
    std::string asString;
    bool intRead;  // whether the integer is read, rather than 0 for want of one
    bool floatRead;
  };
  // The text "12.5" is not read as an integer, while the number 2.75 is cut toward zero to 2 and
  // -2.75 to -2. The value 1e21 is beyond the int64_t range of about 9.2e18, so its integer is 0
  // and counts as not read. The rows "abc" and "0" both give 0 from AsInt; only the two flags tell
  // them apart.
  const Case cases[] = {
      {Value::String("abc"), 0, 0, "abc", false, false},
      {Value::String("42"), 42, 42, "42", true, true},
      {Value::String("0"), 0, 0, "0", true, true},
      {Value::String("12.0"), 12, 12, "12.0", true, true},
      {Value::String("12.5"), 0, 12.5, "12.5", false, true},
      {Value::String("+3"), 3, 3, "+3", true, true},
      {Value::String(" 5"), 0, 0, " 5", false, false},
      {Value::Int(7), 7, 7, "7", true, true},
      {Value::Float(2.75), 2, 2.75, "2.75", true, true},
      {Value::Float(-2.75), -2, -2.75, "-2.75", true, true},
      {Value::Float(1e21), 0, 1e21, "1000000000000000000000", false, true},
      {Value::Bool(true), 1, 1, "true", true, true},
      {Value::List({Value::String("1")}), 0, 0, "", false, false},
      {Value::Map({{"a", Value::Int(1)}}), 0, 0, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asString);
    EXPECT_EQ(c.value.AsInt(), c.asInt);
    EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.asFloat);
    EXPECT_EQ(c.value.AsString(), c.asString);
    // ReadInt and ReadFloat return an empty optional where AsInt and AsFloat fall back to 0, so a
    // caller that must refuse bad input needs the Read forms.
    EXPECT_EQ(c.value.ReadInt().has_value(), c.intRead);
    EXPECT_EQ(c.value.ReadFloat().has_value(), c.floatRead);
  }
}

TEST(ConfigLoaderTest, ListLookups) {
  // A text splits at white space; a list gives one entry per item, numbers in text form.
  EXPECT_EQ(Value::String(" 0 120\t240 ").AsStringList(),
            (std::vector<std::string>{"0", "120", "240"}));
  // A comma is no separator here: "0,120" stays one entry.
  EXPECT_EQ(Value::String("0,120").AsStringList(), (std::vector<std::string>{"0,120"}));
  EXPECT_EQ(Value::List({Value::Int(0), Value::Float(120.5), Value::String("a b")}).AsStringList(),
            (std::vector<std::string>{"0", "120.5", "a b"}));
  // A null gives an empty list, not a list holding one empty text.
  EXPECT_TRUE(Value::Null().AsStringList().empty());
}

TEST(ConfigLoaderTest, EachFileFormatGivesTheSameValues) {
  struct Case {
    const char* type;
    const char* text;
  };
  // The colour is quoted in all four texts, as a bare "#" after a space would start a comment in
  // YAML. The dotenv text writes its list as "0 120", which GetStringList splits at the space into
  // the same two entries that the real lists give.
  const Case cases[] = {
      {"yaml", "size: 64\nformat: png\nhue-restrictions: [0, 120]\nbg-color: '#abc'\n"},
      {"json",
       R"({"size": 64, "format": "png", "hue-restrictions": [0, 120], "bg-color": "#abc"})"},
      {"toml", "size = 64\nformat = \"png\"\nhue-restrictions = [0, 120]\nbg-color = \"#abc\"\n"},
      {"dotenv",
       "# comment\nsize=64\nexport format=png\nhue-restrictions=\"0 120\"\n"
       "bg-color='#abc'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ConfigLoader loader;
    ASSERT_TRUE(loader.ReadConfig(c.text, c.type));
    EXPECT_EQ(loader.GetInt("size"), 64);
    EXPECT_EQ(loader.GetString("format"), "png");
    EXPECT_EQ(loader.GetStringList("hue-restrictions"), (std::vector<std::string>{"0", "120"}));
    EXPECT_EQ(loader.GetString("bg-color"), "#abc");
  }
}

TEST(ConfigLoaderTest, ParseErrorsAreReported) {
  // Not all rows are broken syntax. The YAML and JSON lists are well formed but have no keys at
  // the top level, and "ini" fails because the type itself is not supported.
  const std::pair<const char*, const char*> cases[] = {
      {"yaml", "size: [1, 2\n"}, {"yaml", "- a\n- b\n"}, {"json", "{\"size\": }"},
      {"json", "[1, 2]"},        {"toml", "size = = 1"}, {"dotenv", "no equals sign"},
      {"dotenv", "a=\"open"},    {"ini", "size=1"},
  };
  for (const auto& [type, text] : cases) {
    SCOPED_TRACE(std::string(type) + ": " + text);
    ConfigLoader loader;
    auto st = loader.ReadConfig(text, type);
    ASSERT_FALSE(st);
    EXPECT_FALSE(st.error().Message().empty());
  }
}

// Nested `levels` deep in the format's own syntax, with the top-level table counted.
std::string nested(std::string_view type, int levels) {
  // The top-level table takes one level, so only the rest become brackets: levels = 3 gives "x:
  // [[1]]" in YAML.
  const int lists = levels - 1;
  std::string open, close;
  for (int i = 0; i < lists; ++i) {
    open += "[";
    close += "]";
  }
  if (type == "json") return "{\"x\": " + open + "1" + close + "}";
  if (type == "toml") return "x = " + open + "1" + close + "\n";
  return "x: " + open + "1" + close + "\n";
}

TEST(ConfigLoaderTest, NestingIsBoundedInEveryFormat) {
  // The loop variable is a std::string, not a const char*, so that it can be joined to the
  // expected message with + below.
  for (const std::string type : {"yaml", "json", "toml"}) {
    SCOPED_TRACE(type);
    ConfigLoader loader;
    EXPECT_TRUE(loader.ReadConfig(nested(type, kMaxConfigNesting), type));
    // One level over the limit finds an off-by-one in the count. The 30000 levels check that very
    // deep input ends in an error instead of using up the stack of a recursive reader; there only
    // the refusal is checked, not the wording.
    for (int levels : {kMaxConfigNesting + 1, 30000}) {
      auto st = loader.ReadConfig(nested(type, levels), type);
      ASSERT_FALSE(st) << levels;
      if (levels == kMaxConfigNesting + 1) {
        EXPECT_EQ(st.error().Message(), type + ": nesting deeper than 64 levels");
      }
    }
  }
}

TEST(ConfigLoaderTest, YamlAliasesCannotMultiplyAFileBeyondItsValueLimit) {
  // Every line refers nine times to the one before: 9^7 values from a few hundred bytes.
  std::string bomb = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Six lines, b to g, follow the nine values of "a", and each multiplies the count by nine: 9 *
  // 9^6 = 4782969 values, far over the limit of 100000. The limit therefore has to count values
  // after aliases are expanded, as the length of the text says nothing about them.
  for (char c = 'b'; c <= 'g'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += std::string(1, c) + ": &" + c + " [";
    // Only the first reference goes without a comma, so line b reads "b: &b [*a, *a, ...]".
    for (int i = 0; i < 9; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  ConfigLoader loader;
  auto st = loader.ReadConfig(bomb, "yaml");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "yaml: more than 100000 values");
  // Aliases within the limit still work.
  ASSERT_TRUE(loader.ReadConfig("base: &s 64\nsize: *s\n", "yaml"));
  // The alias gives the integer 64 of its anchor. The loader is the one that refused the text
  // above, so a refused read does not stop a later one.
  EXPECT_EQ(loader.GetInt("size"), 64);
}

TEST(ConfigLoaderTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  TempDir dir;
  // The text around the padding is 11 bytes long, so ok.json ends one byte below the limit and
  // big.json 11 bytes above it. Spaces before the closing brace keep both files valid JSON, which
  // leaves size as the only ground for refusal.
  WriteFile(dir / "ok.json", "{\"size\": 7" + std::string(kMaxConfigFileBytes - 12, ' ') + "}");
  WriteFile(dir / "big.json", "{\"size\": 7" + std::string(kMaxConfigFileBytes, ' ') + "}");
  // Both devices give bytes without end, so a reader that went by the name or waited for the end
  // of the file would not finish. The check has to look at what the link leads to.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.yaml").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/urandom", (dir / "random.json").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.toml").c_str(), 0644), 0);  // no writer: must not wait
  ::mkdir((dir / "dir.yaml").c_str(), 0755);
  struct Case {
    std::string file;
    std::string error;
  };
  // An empty error means that the file must be read. A directory has a message of its own, apart
  // from the other kinds that are not regular files.
  const Case cases[] = {
      {"ok.json", ""},
      {"big.json", "read " + (dir / "big.json") + ": larger than 1048576 bytes"},
      {"zero.yaml", "read " + (dir / "zero.yaml") + ": not a regular file"},
      {"random.json", "read " + (dir / "random.json") + ": not a regular file"},
      {"fifo.toml", "read " + (dir / "fifo.toml") + ": not a regular file"},
      {"dir.yaml", "read " + (dir / "dir.yaml") + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new loader for each case keeps the 7 of ok.json from being seen by the cases after it.
    ConfigLoader loader;
    loader.SetConfigFile(dir / c.file);
    auto read = loader.ReadInConfig();
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().Message();
      EXPECT_EQ(loader.GetInt("size"), 7);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Message(), c.error);
    }
  }
}

TEST(ConfigLoaderTest, DotenvValues) {
  ConfigLoader loader;
  ASSERT_TRUE(
      loader.ReadConfig("A = plain value # comment\n"
                        "B=\"line\\nbreak \\\"q\\\"\"\n"
                        "C='lit\\n # not a comment'\n"
                        "D=a#b\r\n"
                        "E=\n",
                        "dotenv"));
  // Without quotes, the value ends before the space and "#" that start a comment, and the white
  // space around it is dropped.
  EXPECT_EQ(loader.GetString("a"), "plain value");
  // Double quotes turn backslash escapes into the characters they stand for.
  EXPECT_EQ(loader.GetString("b"), "line\nbreak \"q\"");
  // Single quotes keep everything as written, both the backslash and the "#".
  EXPECT_EQ(loader.GetString("c"), "lit\\n # not a comment");
  // A "#" with no space before it belongs to the value. This line ends in "\r\n", so the check
  // also fails if the carriage return is kept.
  EXPECT_EQ(loader.GetString("d"), "a#b");
  EXPECT_EQ(loader.GetString("e"), "");
}

TEST(ConfigLoaderTest, SearchTakesTheFirstExtensionInOrderAndParsesItAsYaml) {
  TempDir home;
  // Each candidate holds a different size, so the number read tells which file was taken. The 4
  // shows that ".toml" goes before ".yml", ".ini" and the bare name.
  WriteFile(home / ".quiltmark", "size: 1\n");
  WriteFile(home / ".quiltmark.ini", "size: 2\n");
  WriteFile(home / ".quiltmark.yml", "size: 3\n");
  // JSON is read by the YAML reader too, as the search always parses YAML.
  WriteFile(home / ".quiltmark.toml", "{\"size\": 4}\n");
  ::mkdir((home / ".quiltmark.json").c_str(), 0755);  // a directory is not a candidate

  ConfigLoader loader;
  loader.AddConfigPath(home.path());
  loader.SetConfigName(".quiltmark");
  // The set type decides the parser, not the extension found: the chosen file ends in ".toml", but
  // its text is JSON, which is not valid TOML.
  loader.SetConfigType("yaml");
  auto read = loader.ReadInConfig();
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, ReadResult::Read);
  EXPECT_EQ(loader.ConfigFileUsed(), home / ".quiltmark.toml");
  EXPECT_EQ(loader.GetInt("size"), 4);
}

TEST(ConfigLoaderTest, SearchWithoutAnyFileIsNotAnError) {
  TempDir home;
  ConfigLoader loader;
  loader.AddConfigPath(home.path());
  loader.SetConfigName(".quiltmark");
  loader.SetConfigType("yaml");
  auto read = loader.ReadInConfig();
  ASSERT_TRUE(read);
  // Success with NotFound keeps a search without a match apart from a failure. A file named
  // through SetConfigFile is different: if it is missing, ReadInConfig returns an error, as the
  // next test checks.
  EXPECT_EQ(*read, ReadResult::NotFound);
  EXPECT_EQ(loader.ConfigFileUsed(), "");
}

TEST(ConfigLoaderTest, NamedFileTypeFollowsItsExtension) {
  TempDir dir;
  WriteFile(dir / "c.json", "{\"size\": 9}");
  WriteFile(dir / "c.env", "SIZE=10\n");
  WriteFile(dir / "c.YAML", "size: 11\n");
  WriteFile(dir / "c", "size: 12\n");
  struct Case {
    std::string file;
    bool ok;
    int64_t size;
    std::string error;
  };
  // The extension is compared with its case, so "YAML" is refused although "yaml" is known, and a
  // name without an extension gives the empty type. The file missing.yaml has a supported type, so
  // its error comes from opening it.
  const Case cases[] = {
      {"c.json", true, 9, ""},
      {"c.env", true, 10, ""},
      {"c.YAML", false, 0, "unsupported config type \"YAML\""},
      {"c", false, 0, "unsupported config type \"\""},
      {"missing.yaml", false, 0, "open " + (dir / "missing.yaml") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ConfigLoader loader;
    loader.SetConfigFile(dir / c.file);
    auto read = loader.ReadInConfig();
    ASSERT_EQ(read.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(loader.GetInt("size"), c.size);
      EXPECT_EQ(loader.ConfigFileUsed(), dir / c.file);
    } else {
      EXPECT_EQ(read.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace quiltmark::cli
