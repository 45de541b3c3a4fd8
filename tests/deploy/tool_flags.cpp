/*
 * Builds a table of flags from the built tool's own help output, then reads command lines against
 * it. FlagsOf runs the tool and parses what it prints; ReadCommandLine uses that result to turn
 * short names into long ones and to decide whether a flag takes the following word.
 */
#include "deploy/tool_flags.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/process_runner.hpp"

namespace quiltmark::cli::testing {

std::string ToolBinary() {
  return QUILTMARK_CLI_BINARY;
}

ToolFlags FlagsOf(const std::string& command) {
  TempDir home;
  ProcessRequest req;
  req.program = ToolBinary();
  req.args = {command, "--help"};
  req.env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  const ProcessResult help = RunProcess(req);
  EXPECT_EQ(help.status, 0) << help.err;
  // "  -d, --output-dir string   Output directory ... (default "x")" and "      --no-cors   ..."
  static const std::regex line(R"(^  (?:-([A-Za-z]), |    )--([a-z0-9-]+)( [a-z0-9]+)?  +(.*)$)");
  static const std::regex byDefault(R"re(\(default:? "?([^")]*)"?\)$)re");
  ToolFlags out;
  std::istringstream text(help.out);
  for (std::string l; std::getline(text, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    HelpFlag flag;
    // The value's type follows the name after one space, the description after at least two, so
    // "--no-cors   ..." counts as a switch.
    flag.takesValue = m[3].matched;
    const std::string what = m[4];
    std::smatch d;
    // Stays unset unless the description ends in a default: (default "x") gives x, without its
    // quotes.
    if (std::regex_search(what, d, byDefault)) flag.defaultValue = d[1];
    out.flags[m[2]] = flag;
    if (m[1].matched) out.shortNames[m[1]] = m[2];
  }
  EXPECT_TRUE(out.flags.contains("help")) << "no flags read from the help of " << command;
  return out;
}

ReadArgs ReadCommandLine(const ToolFlags& flags, const std::vector<std::string>& words) {
  ReadArgs out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    std::string name;
    std::optional<std::string> value;
    if (w.starts_with("--")) {
      name = w.substr(2);
      if (const auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
    } else if (w.size() == 2 && w[0] == '-' && w != "--") {
      const auto it = flags.shortNames.find(w.substr(1));
      if (it == flags.shortNames.end()) {
        out.unknown.push_back(w);
        continue;
      }
      name = it->second;
    } else {
      out.positional.push_back(w);
      continue;
    }
    const auto it = flags.flags.find(name);
    if (it == flags.flags.end()) {
      out.unknown.push_back(w);
      continue;
    }
    // "--size 64" takes 64 and skips past it, while "--size=64" already has its value. A switch
    // leaves the next word to be read by itself.
    if (!value && it->second.takesValue && i + 1 < words.size()) value = words[++i];
    // A repeated flag keeps its last value; a switch, or a flag with no word left, gets an empty
    // one.
    out.values[name] = value.value_or("");
  }
  return out;
}

}  // namespace quiltmark::cli::testing
