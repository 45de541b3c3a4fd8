// The manual page, read through man(1), and the files the build writes for installing.
#include "tool/app/manual.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/process_runner.hpp"
#include "tool/app/completion.hpp"
#include "tool/app/root.hpp"
#include "tool/commands.hpp"
#include "tool/config/config_loader.hpp"

namespace quiltmark::cli {
namespace {

using testing::ProcessRequest;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteFile;

// Runs of white space as one blank, so that text can be found however man wrapped it.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// What lies between a section heading (a line of its own) and the next one.
std::string section(const std::string& page, const std::string& heading) {
  const std::size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  std::size_t end = start + heading.size() + 2;
  while (end < page.size()) {
    const std::size_t next = page.find('\n', end);
    if (next == std::string::npos) return page.substr(start);
    if (next + 1 < page.size() && std::isupper(static_cast<unsigned char>(page[next + 1]))) {
      return page.substr(start, next - start);
    }
    end = next + 1;
  }
  return page.substr(start);
}

std::string entryOf(const FlagInfo& f) {
  std::string s = f.shortName.empty() ? "" : "-" + f.shortName + ", ";
  s += "--" + f.longName;
  if (!f.valueType.empty()) s += " " + f.valueType;
  s += " " + f.PortableHelp();
  if (!f.defaultText.empty()) s += " (default " + f.defaultText + ")";
  return s;
}

class ManualPageTest : public ::testing::Test {
 protected:
  // The page as man shows it, plain ASCII and wide enough not to break option lines.
  std::string shown(const std::string& roff, std::string* warnings) {
    WriteFile(tmp / "quiltmark.1", roff);
    ProcessRequest req;
    req.program = "/usr/bin/man";
    req.args = {"--warnings", "-l", tmp / "quiltmark.1"};
    req.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", tmp.path()}, {"LC_ALL", "C"},
               {"MANWIDTH", "250"},       {"MANPAGER", "cat"},  {"PAGER", "cat"}};
    auto r = RunProcess(req);
    EXPECT_EQ(r.status, 0) << r.err;
    *warnings = r.err;
    return r.out;
  }

  std::ostringstream out, err;
  Tool tool{AddCommands, BuildInfo{"1.2.3", "abc123", "unknown"}, out, err};
  TempDir tmp;
};

TEST_F(ManualPageTest, ManShowsEveryCommandOptionAndVariableWithoutWarnings) {
  const TreeInfo tree = tool.Tree();
  std::string warnings;
  const std::string page = shown(ManualPage(tree, tool.Build()), &warnings);
  EXPECT_EQ(warnings, "");
  ASSERT_NE(page.find("quiltmark - Generate identicons from any input string"), std::string::npos)
      << page;
  EXPECT_NE(page.find("quiltmark 1.2.3"), std::string::npos);
  EXPECT_NE(squeezed(section(page, "DESCRIPTION")).find(squeezed(tree.root.longDesc)),
            std::string::npos);

  const std::string commands = section(page, "COMMANDS");
  for (std::size_t i = 0; i < tree.commands.size(); ++i) {
    const CommandInfo& c = tree.commands[i];
    SCOPED_TRACE(c.name);
    // The command's part runs from its heading to the next command's.
    const std::size_t start = commands.find("\n   " + c.use + "\n");
    ASSERT_NE(start, std::string::npos) << commands;
    const std::size_t end = i + 1 < tree.commands.size()
                                ? commands.find("\n   " + tree.commands[i + 1].use + "\n")
                                : commands.size();
    ASSERT_NE(end, std::string::npos);
    const std::string part = squeezed(commands.substr(start, end - start));
    EXPECT_NE(part.find(squeezed(c.longDesc)), std::string::npos) << part;
    for (const auto& f : c.flags) {
      EXPECT_NE(part.find(entryOf(f)), std::string::npos) << entryOf(f) << "\n" << part;
    }
  }
  // Texts made on one machine name nothing of it.
  EXPECT_NE(commands.find("(default: number of logical processors)"), std::string::npos);

  const std::string global = squeezed(section(page, "GLOBAL OPTIONS"));
  for (const auto& f : tree.root.flags) {
    EXPECT_NE(global.find(entryOf(f)), std::string::npos) << entryOf(f);
  }
  // An option that is checked and then unused says so, since its help line cannot.
  EXPECT_NE(global.find("--png-supersampling is accepted and checked, but does not change the "
                        "output"),
            std::string::npos)
      << global;

  const std::string env = squeezed(section(page, "ENVIRONMENT"));
  int keyed = 0, bare = 0;
  for (const auto& f : tree.globalFlags) {
    if (f.key.empty()) continue;
    ++keyed;
    EXPECT_NE(env.find(f.envName + " Sets --" + f.longName + " when"), std::string::npos)
        << f.envName;
    if (f.bareEnvName.empty()) continue;
    ++bare;
    EXPECT_NE(env.find("the older " + f.bareEnvName + " is read"), std::string::npos)
        << f.bareEnvName;
  }
  EXPECT_EQ(keyed, 13);
  EXPECT_EQ(bare, 10);  // the options that had a bare name before; none added since
  EXPECT_NE(env.find("QUILTMARK_BG_COLOR Sets --bg-color when"), std::string::npos) << env;
  EXPECT_EQ(env.find("MAX-COMPLEXITY"), std::string::npos) << env;
  EXPECT_EQ(env.find("WEBP-QUALITY"), std::string::npos) << env;
  EXPECT_EQ(env.find("RADIUS is read"), std::string::npos) << env;
  EXPECT_NE(env.find("HOME "), std::string::npos);

  // The configuration file: its types, and the search in its order.
  const std::string config = squeezed(section(page, "CONFIGURATION"));
  EXPECT_NE(config.find(".yaml, .yml, .json, .toml, .env or .dotenv."), std::string::npos)
      << config;
  std::string order;
  for (const auto& ext : SearchExtensions()) order += "~/.quiltmark." + ext + " ";
  EXPECT_NE(config.find(order + "~/.quiltmark The file read"), std::string::npos) << config;

  const std::string status = squeezed(section(page, "EXIT STATUS"));
  EXPECT_NE(status.find(" 0 The command did what it was asked"), std::string::npos) << status;
  EXPECT_NE(status.find(" 1 The command failed"), std::string::npos) << status;
}

// Every example names a command of the tree and only options that command takes.
TEST_F(ManualPageTest, ExamplesUseOnlyWhatTheToolHas) {
  const TreeInfo tree = tool.Tree();
  std::string warnings;
  const std::string examples =
      section(shown(ManualPage(tree, tool.Build()), &warnings), "EXAMPLES");
  std::istringstream lines(examples);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("QUILTMARK(1)") != std::string::npos) continue;  // the page's foot
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    auto program = std::find(tokens.begin(), tokens.end(), "quiltmark");
    if (program == tokens.end() || program + 1 == tokens.end()) continue;
    if (program != tokens.begin() && (program - 1)->find('=') == std::string::npos) continue;
    SCOPED_TRACE(line);
    ++seen;
    const CommandInfo* cmd = nullptr;
    for (auto t = program + 1; t != tokens.end() && cmd == nullptr; ++t) {
      for (const auto& c : tree.commands) {
        if (c.name == *t) cmd = &c;
      }
    }
    ASSERT_NE(cmd, nullptr);
    for (auto t = program + 1; t != tokens.end(); ++t) {
      if (!t->starts_with("-")) continue;
      const std::string name = t->substr(0, t->find('='));
      bool known = false;
      for (const auto* flags : {&cmd->flags, &tree.globalFlags}) {
        for (const auto& f : *flags) {
          known = known || name == "--" + f.longName || name == "-" + f.shortName;
        }
      }
      EXPECT_TRUE(known) << name;
    }
  }
  EXPECT_GE(seen, 5) << examples;
}

// The build writes the manual page and the completion scripts it installs from the same tree
// the tool describes itself with.
TEST(InstalledFilesTest, AreWhatTheToolSays) {
  std::ostringstream out, err;
  const Tool tool(AddCommands, DefaultBuildInfo(), out, err);
  const std::string dir = QUILTMARK_DOCS_DIR "/";
  EXPECT_EQ(ReadFile(dir + "quiltmark.1"), ManualPage(tool.Tree(), tool.Build()));
  const std::pair<const char*, const char*> scripts[] = {
      {"bash", "quiltmark.bash"}, {"zsh", "_quiltmark"}, {"fish", "quiltmark.fish"}};
  for (const auto& [shell, file] : scripts) {
    SCOPED_TRACE(shell);
    auto script = CompletionScript(tool.Tree(), shell);
    ASSERT_TRUE(script);
    EXPECT_EQ(ReadFile(dir + file), *script);
  }
}

}  // namespace
}  // namespace quiltmark::cli
