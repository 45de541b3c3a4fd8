// The completion command, and its scripts loaded into the real shells and asked as each shell
// asks them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "tool/e2e_fixture.hpp"

namespace quiltmark::cli::testing {
namespace {

class CompletionE2E : public CliE2E {
 protected:
  void SetUp() override {
    CliE2E::SetUp();
    // Every run here has a configuration file, so reading it shows on standard error.
    WriteFile(home + "/.quiltmark.yaml", "size: 64\n");
    announce = "Using config file: " + home + "/.quiltmark.yaml\n";
    // What file and directory completion find in the working directory.
    WriteFile(work + "/cfg.yaml", "");
    ASSERT_EQ(::mkdir((work + "/sub").c_str(), 0755), 0);
  }

  std::string script(const std::string& shell) {
    auto r = run({"completion", shell});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  std::string announce;
};

// The words of a text, sorted, each once.
std::string wordSet(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string traceOf(const std::string& line) {
  return "[" + line + "]";
}

TEST_F(CompletionE2E, ScriptsForEveryShell) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    auto r = run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, announce);
    // Each script knows the commands and the format values.
    EXPECT_NE(r.out.find("generate"), std::string::npos);
    EXPECT_NE(r.out.find("serve"), std::string::npos);
    EXPECT_NE(r.out.find("png"), std::string::npos);
    EXPECT_NE(r.out.find("svg"), std::string::npos);
    EXPECT_NE(r.out.find("webp"), std::string::npos);
    // Made to be used on other machines: nothing of this one's.
    for (auto at = r.out.find("(default: "); at != std::string::npos;
         at = r.out.find("(default: ", at + 1)) {
      EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(r.out[at + 10]))) << r.out.substr(at);
    }
  }
  auto r = run({"completion", "tcsh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err, announce + "Error: unsupported shell \"tcsh\": use bash, zsh, "
                                           "fish or powershell\nUsage:\n"))
      << r.err;
  r = run({"completion"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(startsWith(r.err, announce + "Error: accepts 1 arg(s), received 0\n")) << r.err;
}

// The bash script, loaded into a real bash and asked as the shell would ask it.
TEST_F(CompletionE2E, BashAnswers) {
  WriteFile(tmp / "completion.bash", script("bash"));

  struct Case {
    std::vector<std::string> words;  // the command line, the last word being completed
    std::string reply;               // COMPREPLY, space-separated
  };
  const Case cases[] = {
      {{"quiltmark", "gen"}, "generate"},
      {{"quiltmark", "--size", "5", "ver"}, "version"},  // a flag's value is not a command
      {{"quiltmark", "generate", "--format", ""}, "png svg webp"},
      {{"quiltmark", "generate", "-f", "p"}, "png"},
      {{"quiltmark", "generate", "--format", "x"}, ""},  // no fall-back to file names
      {{"quiltmark", "generate", "--format", "=", ""}, "png svg webp"},
      {{"quiltmark", "generate", "--format", "=", "s"}, "svg"},
      // When "=" does not split words, the replies keep the option in front.
      {{"quiltmark", "--format=s"}, "--format=svg"},
      {{"quiltmark", "generate", "--outp"}, "--output"},
      {{"quiltmark", "generate", "--pad"}, "--padding"},
      {{"quiltmark", "--grays"}, "--grayscale-saturation --grayscale-lightness"},
      {{"quiltmark", "version", "--outp"}, ""},
      {{"quiltmark", "help", "gen"}, "generate"},
      {{"quiltmark", "help", "generate", ""}, ""},
      {{"quiltmark", "completion", "fi"}, "fish"},
      {{"quiltmark", "completion", "bash", ""}, ""},
      {{"quiltmark", "generate", "--size", ""}, ""},
      {{"quiltmark", "generate", "--config", "cf"}, "cfg.yaml"},
      {{"quiltmark", "generate", "--output", "s"}, "sub"},
      // Values that are not file names offer nothing, and directories only directories.
      {{"quiltmark", "generate", "--bg-color", ""}, ""},
      {{"quiltmark", "generate", "--color-lightness", "c"}, ""},
      {{"quiltmark", "generate", "--grayscale-lightness", ""}, ""},
      {{"quiltmark", "batch", "--output-dir", ""}, "sub"},
      {{"quiltmark", "batch", "-d", "s"}, "sub"},
      {{"quiltmark", "batch", "--name-by", ""}, "value hash"},
      {{"quiltmark", "batch", "--name-by", "h"}, "hash"},
      {{"quiltmark", "ser"}, "serve"},
      {{"quiltmark", "serve", "--list"}, "--listen"},
      {{"quiltmark", "serve", "--no-"}, "--no-cors"},
      {{"quiltmark", "serve", "--format", ""}, "png svg webp"},
      {{"quiltmark", "serve", "--listen", ""}, ""},
      {{"quiltmark", "serve", "--cache-size", "s"}, ""},
      {{"quiltmark", "serve", "--threads", ""}, ""},
      {{"quiltmark", "serve", ""}, ""},  // no arguments, so no file names
  };
  std::ostringstream driver;
  driver << "source " << (tmp / "completion.bash") << "\n";
  for (const auto& c : cases) {
    driver << "COMP_WORDS=(";
    for (const auto& w : c.words) driver << " '" << w << "'";
    driver << " ); COMP_CWORD=" << c.words.size() - 1 << "; COMPREPLY=(); _quiltmark\n"
           << "echo \"${COMPREPLY[*]}\"\n";
  }
  driver << "complete -p quiltmark\n";
  WriteFile(tmp / "driver.bash", driver.str());

  ProcessRequest req;
  req.program = "/bin/bash";
  req.args = {"--norc", "--noprofile", tmp / "driver.bash"};
  req.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}};
  req.cwd = work;
  auto r = RunProcess(req);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string line;
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& w : c.words) joined += "[" + w + "]";
    SCOPED_TRACE(joined);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, c.reply);
  }
  // Registered without a fall-back to file names.
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "complete -F _quiltmark quiltmark");
}

// Types each line into a new interactive zsh (under zsh's zpty), presses Tab once and then a
// key that records the line as it stands. Every word the completion system offers is
// recorded too, with what the listing shows beside it.
const char* kZshDriver = R"zsh(zmodload zsh/zpty || exit 2
setup=$1 out=$2; shift 2
n=0
for line in "$@"; do
    (( n += 1 ))
    zpty shell zsh -f -i
    zpty -w shell "PS1='' COLUMNS=200; source ${(q)setup} ${(q)out}/$n ${(q)out}/zcompdump"
    zpty -w -n shell "$line"$'\t\C-t'
    zpty -r shell reply '*@@done@@*' || exit 3
    zpty -d shell
done
)zsh";

// Run in each new shell: the completion system started as a user starts it (with a dump file
// that the first shell writes), the recorder around compadd, and the key (^T, which no other key
// begins) that writes the line.
const char* kZshSetup = R"zsh(record=$1
autoload -U compinit && compinit -u -d $2
compadd() {
    # Calls that only ask which words would match pass through untouched.
    if (( ${@[(I)-[OAD]*]} )); then builtin compadd "$@"; return; fi
    local -a words
    builtin compadd -O words "$@"
    print -rl -- ${words/#/+} >> $record
    local d=${@[(i)-d]}
    (( d < $# )) && print -rl -- "${(@)${(@P)@[d+1]}/#/~}" >> $record
    builtin compadd "$@"
}
show-line() { print -r -- "=$BUFFER" >> $record; print -r -- "@@""done@@" }
zle -N show-line
bindkey '^T' show-line
)zsh";

struct ZshAnswer {
  std::string offered;  // the words offered, sorted, each once
  std::string shown;    // the listing's lines
  std::string line;     // the command line after the Tab
};

class ZshCompletion : public CompletionE2E {
 protected:
  // Each line in its own new shell, which loads the completion function from `fpathDir`
  // (nothing when empty) after running `before` (shell code).
  std::vector<ZshAnswer> ask(const std::vector<std::string>& lines, const std::string& fpathDir,
                             const std::string& before = "") {
    WriteFile(tmp / "driver.zsh", kZshDriver);
    std::string setup;
    if (!fpathDir.empty()) setup += "fpath=(" + fpathDir + " $fpath)\n";
    setup += kZshSetup + before;
    WriteFile(tmp / "setup.zsh", setup);
    const std::string results = tmp / "results";
    EXPECT_EQ(::mkdir(results.c_str(), 0755), 0);
    ProcessRequest req;
    req.program = "/usr/bin/timeout";
    req.args = {"120", "/usr/bin/zsh", "-f", tmp / "driver.zsh", tmp / "setup.zsh", results};
    req.args.insert(req.args.end(), lines.begin(), lines.end());
    req.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TERM", "xterm"}};
    req.cwd = work;
    auto r = RunProcess(req);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ZshAnswer> answers;
    for (std::size_t i = 1; i <= lines.size(); ++i) {
      ZshAnswer a;
      std::istringstream in(ReadFile(results + "/" + std::to_string(i)));
      std::string offered;
      for (std::string l; std::getline(in, l);) {
        if (l.starts_with("+")) offered += l.substr(1) + " ";
        if (l.starts_with("~")) a.shown += l.substr(1) + "\n";
        if (l.starts_with("=")) a.line = l.substr(1);
      }
      a.offered = wordSet(offered);
      answers.push_back(std::move(a));
    }
    return answers;
  }
};

// Installed the usual way: the function in a directory of $fpath, then compinit. Each line
// is the first completion of a new shell.
TEST_F(ZshCompletion, AnswersFromFpathOnTheFirstTab) {
  const std::string fpathDir = tmp / "functions";
  ASSERT_EQ(::mkdir(fpathDir.c_str(), 0755), 0);
  WriteFile(fpathDir + "/_quiltmark", script("zsh"));

  struct Case {
    std::string line;
    std::string offered;
    std::string after;  // the line after the Tab
  };
  const Case cases[] = {
      {"quiltmark gen", "generate", "quiltmark generate "},
      {"quiltmark --size 5 ver", "version", "quiltmark --size 5 version "},
      {"quiltmark ", "batch completion generate help serve sign version", "quiltmark "},
      {"quiltmark generate --format ", "png svg webp", "quiltmark generate --format "},
      {"quiltmark generate -f s", "svg", "quiltmark generate -f svg "},
      {"quiltmark --format=p", "png", "quiltmark --format=png "},
      {"quiltmark batch --conc", "--concurrency", "quiltmark batch --concurrency="},
      {"quiltmark generate --outp", "--output", "quiltmark generate --output="},
      {"quiltmark help gen", "generate", "quiltmark help generate "},
      {"quiltmark completion f", "fish", "quiltmark completion fish "},
      {"quiltmark generate --config cf", "cfg.yaml", "quiltmark generate --config cfg.yaml "},
      {"quiltmark generate --output ", "cfg.yaml sub", "quiltmark generate --output "},
      // Values that are not file names offer nothing, and directories only directories.
      {"quiltmark generate --bg-color ", "", "quiltmark generate --bg-color "},
      {"quiltmark --color-lightness ", "", "quiltmark --color-lightness "},
      {"quiltmark --grayscale-lightness=", "", "quiltmark --grayscale-lightness="},
      {"quiltmark generate --size ", "", "quiltmark generate --size "},
      {"quiltmark batch -d ", "sub", "quiltmark batch -d sub/"},
      {"quiltmark batch --output-dir=", "sub", "quiltmark batch --output-dir=sub/"},
      {"quiltmark batch in.txt --output-dir ", "sub", "quiltmark batch in.txt --output-dir sub/"},
      {"quiltmark serve --acc", "--access-log", "quiltmark serve --access-log "},
      {"quiltmark serve --drain", "--drain-timeout", "quiltmark serve --drain-timeout="},
      {"quiltmark serve --format ", "png svg webp", "quiltmark serve --format "},
      {"quiltmark serve --listen ", "", "quiltmark serve --listen "},
      {"quiltmark serve --cache-size=", "", "quiltmark serve --cache-size="},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto answers = ask(lines, fpathDir);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(traceOf(cases[i].line));
    EXPECT_EQ(answers[i].offered, cases[i].offered);
    EXPECT_EQ(answers[i].line, cases[i].after);
  }
}

TEST_F(ZshCompletion, ListsWhatEachCommandAndFlagDoes) {
  const std::string fpathDir = tmp / "functions";
  ASSERT_EQ(::mkdir(fpathDir.c_str(), 0755), 0);
  WriteFile(fpathDir + "/_quiltmark", script("zsh"));
  const auto answers =
      ask({"quiltmark ", "quiltmark batch -", "quiltmark completion bash ", "quiltmark serve --"},
          fpathDir);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_NE(answers[0].shown.find("generate    -- Generate a single identicon\n"),
            std::string::npos)
      << answers[0].shown;
  for (const char* text :
       {"-- help for batch", "-- Output directory for generated identicons (required)",
        "-- Number of concurrent workers (default: number of logical processors)",
        "-- Size of the identicon in pixels"}) {
    EXPECT_NE(answers[1].shown.find(text), std::string::npos) << text << "\n" << answers[1].shown;
  }
  EXPECT_EQ(answers[1].shown.find("help for quiltmark"), std::string::npos);
  // The shell is given; what is left are flags, not shell names again.
  EXPECT_EQ(answers[2].offered.find("zsh"), std::string::npos) << answers[2].offered;
  // A quote, colons and a semicolon in a description come through the shell's quoting.
  for (const char* text : {"-- Number of I/O threads (default: number of logical processors)",
                           "-- Address to listen on, as HOST:PORT",
                           "-- Highest complexity score an icon may have (0: the library's 100; "
                           "negative: no check)"}) {
    EXPECT_NE(answers[3].shown.find(text), std::string::npos) << text << "\n" << answers[3].shown;
  }
}

// Loaded with `source` into a shell that has run compinit, as the completion command's help
// says.
TEST_F(ZshCompletion, AnswersWhenSourced) {
  WriteFile(tmp / "quiltmark.zsh", script("zsh"));
  const auto answers = ask({"quiltmark gen", "quiltmark generate --format "}, "",
                           "source " + tmp / "quiltmark.zsh" + "\n");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].line, "quiltmark generate ");
  EXPECT_EQ(answers[1].offered, "png svg webp");
}

// fish loads the script from its completions directory, as installed there, for a program
// it finds on PATH, and answers `complete -C` as it answers Tab.
TEST_F(CompletionE2E, FishAnswers) {
  const std::string bin = tmp / "bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(QUILTMARK_CLI_BINARY, (bin + "/quiltmark").c_str()), 0);
  for (const char* dir : {"/.config", "/.config/fish", "/.config/fish/completions"}) {
    ASSERT_EQ(::mkdir((home + dir).c_str(), 0755), 0);
  }
  WriteFile(home + "/.config/fish/completions/quiltmark.fish", script("fish"));

  struct Case {
    std::string line;
    std::string offered;  // each answer's word (before its tab), sorted
  };
  const Case cases[] = {
      {"quiltmark gen", "generate"},
      {"quiltmark --size 5 ver", "version"},
      {"quiltmark generate --format ", "png svg webp"},
      {"quiltmark generate -f s", "svg"},
      {"quiltmark --format=p", "--format=png"},
      {"quiltmark generate --outp", "--output"},
      {"quiltmark version --outp", ""},
      {"quiltmark help gen", "generate"},
      {"quiltmark help generate ", ""},
      {"quiltmark completion f", "fish"},
      {"quiltmark completion bash ", ""},  // no shell names once the shell is given
      {"quiltmark generate --config cf", "cfg.yaml"},
      {"quiltmark generate --output ", "cfg.yaml sub/"},
      // Values that are not file names offer nothing, and directories only directories.
      {"quiltmark generate --bg-color ", ""},
      {"quiltmark --color-lightness ", ""},
      {"quiltmark --grayscale-lightness=", ""},
      {"quiltmark generate --size ", ""},
      {"quiltmark batch -d ", "sub/"},
      {"quiltmark batch --output-dir=", "--output-dir=sub/"},
      {"quiltmark ser", "serve"},
      {"quiltmark serve --max-c", "--max-complexity --max-connections"},
      {"quiltmark serve --format ", "png svg webp"},
      {"quiltmark serve --listen ", ""},
      {"quiltmark serve --idle-timeout=", ""},
  };
  std::ostringstream driver;
  for (const auto& c : cases) {
    driver << "complete -C '" << c.line << "'; echo '@@end@@'\n";
  }
  // What the listing shows beside the help flag, before a command and inside one.
  driver << "complete -C 'quiltmark --he'; complete -C 'quiltmark batch --he'\n"
         << "complete -C 'quiltmark batch --conc'; complete -C 'quiltmark serve --thr'\n";
  WriteFile(tmp / "driver.fish", driver.str());

  ProcessRequest req;
  req.program = "/usr/bin/fish";
  req.args = {tmp / "driver.fish"};
  req.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"HOME", home}};
  req.cwd = work;
  auto r = RunProcess(req);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(traceOf(c.line));
    std::string offered;
    for (std::string l; std::getline(lines, l) && l != "@@end@@";) {
      offered += l.substr(0, l.find('\t')) + " ";
    }
    EXPECT_EQ(wordSet(offered), c.offered);
  }
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest,
            "--help\thelp for quiltmark\n"
            "--help\thelp for batch\n"
            "--concurrency\tNumber of concurrent workers (default: number of logical "
            "processors)\n"
            "--threads\tNumber of I/O threads (default: number of logical processors)\n");
}

}  // namespace
}  // namespace quiltmark::cli::testing
