// Help, version, the help command, and unknown commands, against the built executable.
#include <sys/stat.h>

#include "tool/e2e_fixture.hpp"

namespace quiltmark::cli::testing {
namespace {

// With a configuration file in every test's home, standard error tells whether a command loaded
// its configuration: the announcement is there or it is not. The base SetUp runs first, before
// home is used.
class CommandsE2E : public CliE2E {
 protected:
  void SetUp() override {
    CliE2E::SetUp();
    // Every run here has a configuration file, so reading it shows on standard error.
    WriteFile(home + "/.quiltmark.yaml", "size: 64\n");
    announce = "Using config file: " + home + "/.quiltmark.yaml\n";
  }
  std::string announce;
};

// Ends at the usage heading and is matched as a prefix, so commands and options can be added
// without changing it.
const char* kRootHelpStart =
    "quiltmark is a command-line tool for generating highly recognizable identicons -\n"
    "geometric avatar images generated deterministically from any input string.\n"
    "\n"
    "Generate consistent, beautiful identicons as PNG or SVG files with customizable\n"
    "color themes, padding, and styling options.\n"
    "\n"
    "Usage:\n";

// The empty standard error is the proof that configuration was not read, as the fixture's file
// would have been announced.
TEST_F(CommandsE2E, HelpVersionAndNoArgumentsAnswerWithoutReadingConfiguration) {
  const std::string version = getVersionText();
  struct Case {
    std::vector<std::string> args;
    std::string outStart;
  };
  const Case cases[] = {
      {{}, kRootHelpStart},
      {{"--help"}, kRootHelpStart},
      {{"-h"}, kRootHelpStart},
      {{"--size", "5"}, kRootHelpStart},  // the root has no action of its own
      {{"generate", "--help"},
       "Generate a single identicon based on the provided value (e.g., a hash, username, or "
       "email).\n"},
      {{"--version"}, version},
      {{"-v"}, version},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without arguments gets a name of its
    // own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(r.out, c.outStart)) << r.out;
    // Help is compared by its start only, but the version must be the whole output, with nothing
    // after it.
    if (c.outStart == version) {
      EXPECT_EQ(r.out, version);
    }
  }
}

// On Linux a write to /dev/full fails with ENOSPC, so a command that ignored the result of its
// output would exit 0 here. The message is searched for anywhere because some of these commands
// announce the configuration file first.
TEST_F(CommandsE2E, AFailedWriteToStandardOutputIsAnError) {
  const std::vector<std::string> cases[] = {
      {"version"},          {"--version"},          {"--help"},        {}, {"help"},
      {"help", "generate"}, {"completion", "bash"}, {"generate", "v"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front() + " " + args.back());
    // Built by hand because standard output has to go to a path; HOME still points at the
    // fixture's home.
    ProcessRequest req;
    req.program = QUILTMARK_CLI_BINARY;
    req.args = args;
    req.env = {{"HOME", home}};
    req.cwd = work;
    req.stdoutPath = "/dev/full";
    auto r = RunProcess(req);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: failed to write to stdout: no space left on device\n"),
              std::string::npos)
        << r.err;
  }
}

// Unlike --version, which leaves standard error empty, the command announces the configuration
// file.
TEST_F(CommandsE2E, VersionCommandLoadsConfigurationAndIgnoresArguments) {
  // Both elements spell out their type because a braced list in a range for must deduce one
  // element type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version"}, std::vector<std::string>{"version", "a", "b"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, getVersionText());
    EXPECT_EQ(r.err, announce);
  }
}

// Each line is searched for with its newline, which fixes its wording and column alignment but not
// the order of the lines.
TEST_F(CommandsE2E, RootHelpListsCommandsAndEveryGlobalOption) {
  auto r = run({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* line :
       {"  generate    Generate a single identicon\n", "  version     Print version information\n",
        "  help        Help about any command\n",
        "  -f, --format string                  Output format (\"png\", \"svg\" or \"webp\") "
        "(default \"svg\")\n",
        "      --hue-restrictions strings       Restrict hues to specific degrees (0-360), e.g., "
        "--hue-restrictions=0,120,240\n",
        "      --config string                  config file (default is $HOME/.quiltmark.yaml)\n",
        "  -v, --version                        version for quiltmark\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// The help command loads configuration where --help does not, so the announcement is expected
// here.
TEST_F(CommandsE2E, HelpCommand) {
  auto r = run({"help", "generate"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, announce);
  EXPECT_TRUE(startsWith(r.out, "Generate a single identicon based on")) << r.out;
  EXPECT_NE(r.out.find("  -o, --output string   Output file path. If empty, writes to stdout.\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nGlobal Flags:\n"), std::string::npos);

  r = run({"help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(startsWith(r.out, kRootHelpStart));

  // An unknown topic is an error, with the help command's usage after it.
  r = run({"help", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The announcement comes first: configuration is loaded before the topic is found to be unknown.
  EXPECT_TRUE(startsWith(r.err, announce + "Error: unknown help topic \"nope\"\nUsage:\n  "
                                           "quiltmark help [command] [flags]\n"))
      << r.err;
}

// An unknown command is refused before configuration is read, so the error itself opens standard
// error, without the announcement that an unknown help topic gets.
TEST_F(CommandsE2E, UnknownCommand) {
  auto r = run({"nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(startsWith(r.err, "Error: unknown command \"nope\" for \"quiltmark\"\nUsage:\n"))
      << r.err;
}

}  // namespace
}  // namespace quiltmark::cli::testing
