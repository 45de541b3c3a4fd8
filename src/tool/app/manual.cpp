/*
 * Writes the roff manual page by filling one page template from the command tree, the build
 * information and the configuration file names. Plain text passes through escape() or line()
 * before it enters the page, and longer descriptions through paragraphs(), which calls line() for
 * each line. The entries made from these are collected in lists, and joinLines turns each list
 * into the text for one placeholder.
 */
#include "tool/app/manual.hpp"

#include "tool/app/text_template.hpp"
#include "tool/config/config_loader.hpp"
#include "tool/config/config_merge.hpp"

namespace quiltmark::cli {
namespace {

// This text is roff already, so hyphens that must stay plain are written as \- by hand. A
// placeholder on a line of its own gets text without a final newline, because the line brings one
// and a second would show as a blank line. SYNOPSIS and SEARCH_ORDER stand between .nf and .fi,
// where each line is kept as it is and not joined with the next.
constexpr std::string_view kPage =
    R"roff(.TH QUILTMARK 1 "{{DATE}}" "quiltmark {{VERSION}}" "User Commands"
.nh
.ad l
.SH NAME
quiltmark \- {{SHORT_DESCRIPTION}}
.SH SYNOPSIS
.nf
{{SYNOPSIS}}
.fi
.SH DESCRIPTION
{{DESCRIPTION}}
.PP
The global options below are accepted by every command, before or after its name.
Each of them but \fB\-\-config\fR can also be set by an environment variable or the
configuration file (see \fBCONFIGURATION\fR).
.SH COMMANDS
{{COMMANDS}}
.SH GLOBAL OPTIONS
{{GLOBAL_OPTIONS}}
.PP
\fB\-\-png\-supersampling\fR is accepted and checked, but does not change the output: the
renderer's factor is fixed.
\fB\-\-webp\-quality\fR changes only WebP output: with another format it is checked and
has no effect.
.SH CONFIGURATION
Each global option but \fB\-\-config\fR takes its value from the first of these that has it:
.IP 1. 4
the option on the command line;
.IP 2. 4
the environment variable \fBQUILTMARK_\fR and the option's name in upper case, hyphens as
underscores (see \fBENVIRONMENT\fR), when it is set and not empty; its text is checked as the
option's is, and one the option would refuse ends the command with an error naming the
variable;
.IP 3. 4
the key named by the option, without its dashes, in the configuration file (keys are
matched without regard to case);
.IP 4. 4
the option's default.
.PP
The options that were read from the environment before the prefixed names existed still
read their older name, the option in upper case with hyphens kept (such as \fBSIZE\fR or
\fBBG\-COLOR\fR), at the same place, when the prefixed variable is not set or is empty.
Their texts are read as the file's are: a number that cannot be read from the file counts as
0, and so does one that cannot be read from an older name, with a warning on standard error
when that name's value is the one used (its option is not given).
A list (\fB\-\-hue\-restrictions\fR) is a list in the file, comma-separated in its prefixed
variable as on the command line, and blank-separated in its older name.
.PP
With \fB\-\-config\fR \fIfile\fR, exactly that file is read; its type follows its extension:
{{NAMED_TYPES}}.
Otherwise the home directory is searched, and the first of these files that exists is read,
as YAML whatever its extension:
.PP
.RS 4
.nf
{{SEARCH_ORDER}}
.fi
.RE
.PP
The file read is named on standard error ("Using config file: ..."), and so is a file that
cannot be read or parsed ("Error reading config file: ..."); the command goes on either way,
without values from a file.
.SH ENVIRONMENT
{{ENVIRONMENT}}
.TP
.B HOME
The directory searched for the configuration file when \fB\-\-config\fR is not given.
.SH FILES
.TP
.I ~/{{CONFIG_NAME}}.yaml
The usual configuration file: one key per global option, such as \fBsize: 128\fR or
\fBhue\-restrictions: [0, 120, 240]\fR.
.SH EXIT STATUS
.TP
.B 0
The command did what it was asked, or help or the version was shown.
.TP
.B 1
The command failed: an unknown command, option or help topic, a wrong value or number of
arguments, an invalid configuration or environment variable, output that could not be
written, or a batch in which
a value failed.
The reason is on standard error, starting with "Error: ".
.SH EXAMPLES
{{EXAMPLES}}
)roff";

// Examples, each a command line and what it does.
struct Example {
  std::string_view line;
  std::string_view what;
};
// Written as plain text without roff escapes; ManualPage passes both members through line().
constexpr Example kExamples[] = {
    {"quiltmark generate alice@example.com > alice.svg", "The SVG identicon of a value."},
    {"quiltmark generate alice@example.com --size 128 --format png --output alice.png",
     "A PNG file of 128 by 128 pixels, inside the working directory."},
    {"quiltmark generate alice@example.com --data-uri", "The icon as a data URI."},
    {"quiltmark batch users.txt --output-dir avatars --format png --size 64",
     "One file per line of users.txt, made by as many workers as there are processors."},
    {"quiltmark batch users.txt --output-dir out --shard 3/8 --skip-existing",
     "The fourth of eight shares of the list, keeping the files already made."},
    {"QUILTMARK_SIZE=64 quiltmark --config theme.toml generate bob --bg-color '#202020'",
     "Settings from the environment, a configuration file and the command line together."},
    {"quiltmark completion zsh > \"${fpath[1]}/_quiltmark\"",
     "Install the zsh completion; bash and fish are done alike."},
};

// Text as roff shows it: backslashes and dashes kept, no line taken for a request.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // \e prints a backslash, and \- keeps a dash that can be copied into a shell, where a bare one
    // may be shown as a hyphen: --size becomes \-\-size.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string line(std::string_view text) {
  std::string out = escape(text);
  // A dot or single quote at the start of a line would make roff read it as a request. \& has no
  // width and only moves the character away from the start. Just the first character is checked,
  // so the text must be a single line.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// A description of several lines: blank lines part paragraphs, indented lines are shown as
// they are.
std::string paragraphs(std::string_view text) {
  // Walks through the text line by line and keeps in `literal` whether an indented block is open.
  // For "Intro\n\n  cmd" it writes Intro, a .PP for the blank line, the requests that open a
  // block, cmd, and the requests that close it.
  std::string out;
  bool literal = false;
  std::size_t pos = 0;
  // The test includes the end, so empty text or text after a final newline still makes one pass
  // with an empty line. The .PP this may leave behind is removed at the end.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    const bool indented = l.starts_with("  ");
    // Requests are written only when the state changes, so neighbouring indented lines share one
    // block. An empty line is not indented and closes the block; the next indented line opens a
    // new one.
    if (indented != literal) {
      out += indented ? ".PP\n.RS 4\n.nf\n" : ".fi\n.RE\n";
      literal = indented;
    }
    if (l.find_first_not_of(' ') == std::string_view::npos) {
      // Inside a block a line of blanks alone writes nothing and leaves the block open.
      if (!literal) out += ".PP\n";
      continue;
    }
    // Two blanks are cut off because .RS already indents the block; any further ones stay, which
    // keeps the inner layout.
    out += line(indented ? l.substr(2) : l) + "\n";
  }
  // Text that ends in an indented line leaves its block open, and without this the rest of the
  // page would stay indented and unfilled.
  if (literal) out += ".fi\n.RE\n";
  while (out.ends_with(".PP\n")) out.resize(out.size() - 4);
  return out;
}

std::string flagEntry(const FlagInfo& f) {
  std::string head;
  if (!f.shortName.empty()) head = "\\fB" + escape("-" + f.shortName) + "\\fR, ";
  head += "\\fB" + escape("--" + f.longName) + "\\fR";
  if (!f.valueType.empty()) head += " \\fI" + f.valueType + "\\fR";
  std::string text = f.PortableHelp();
  if (!f.defaultText.empty()) text += " (default " + f.defaultText + ")";
  // .TP takes the next line as the tag and what follows as its indented text, so the head must
  // stay on one line. For a flag size with short name s, the head shows "-s, --size" in bold, with
  // the value type in italics after it.
  return ".TP\n" + head + "\n" + line(text) + "\n";
}

std::string flagEntries(const std::vector<FlagInfo>& flags) {
  std::string out;
  for (const auto& f : flags) out += flagEntry(f);
  return out;
}

// The parts bring their own newlines, so nothing is put between them. Only the last newline is
// dropped, since the template line ends with one.
std::string joinLines(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string ManualPage(const TreeInfo& tree, const BuildInfo& build) {
  std::vector<std::string> synopsis = {"\\fBquiltmark\\fR [\\fIglobal options\\fR] " +
                                       std::string("\\fIcommand\\fR [\\fIoptions\\fR]\n")};
  std::vector<std::string> commands;
  for (const auto& c : tree.commands) {
    // Cuts the name off `use` to set it in bold and leave the arguments plain: "batch
    // <input-file>" leaves " <input-file>". This needs `use` to begin with the name; one shorter
    // than the name would make substr throw.
    synopsis.push_back("\\fBquiltmark " + c.name + "\\fR" + escape(c.use.substr(c.name.size())) +
                       " [\\fIoptions\\fR]\n");
    // The heading is quoted so that the blanks in `use` do not split it into several arguments.
    commands.push_back(".SS \"" + escape(c.use) + "\"\n" +
                       paragraphs(c.longDesc.empty() ? c.shortDesc : c.longDesc) +
                       flagEntries(c.flags));
  }
  synopsis.push_back("\\fBquiltmark \\-\\-help\\fR | \\fB\\-\\-version\\fR\n");

  std::vector<std::string> environment;
  for (const auto& f : tree.globalFlags) {
    // A global flag without a variable, such as --config according to the page, gets no entry.
    if (f.envName.empty()) continue;
    std::string entry = ".TP\n.B " + escape(f.envName) + "\nSets \\fB" + escape("--" + f.longName) +
                        "\\fR when the option is not given.";
    // The sentence on the older name is added only for flags that have one, and it starts on a new
    // line of the same .TP entry.
    if (!f.bareEnvName.empty()) {
      entry += "\nWhen it is not set, the older \\fB" + escape(f.bareEnvName) +
               "\\fR is read instead, leniently (see \\fBCONFIGURATION\\fR).";
    }
    environment.push_back(entry + "\n");
  }

  std::string named;
  const auto& types = NamedFileExtensions();
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The separator depends on the position: three types read "a, b or c", two read "a or b", and
    // a single one stands alone. The first test must come first, or a single type would get " or "
    // in front.
    named += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + ("\\fB." + types[i] + "\\fR");
  }
  std::vector<std::string> search;
  for (const auto& ext : SearchExtensions()) {
    search.push_back("~/" + escape(kConfigFileName) + "." + ext + "\n");
  }
  // The name without an extension is listed after all those that have one.
  search.push_back("~/" + escape(kConfigFileName) + "\n");

  std::vector<std::string> examples;
  for (const auto& e : kExamples) {
    // The explanation is an ordinary paragraph, and the command line goes in an unfilled block so
    // that roff does not wrap or join it.
    examples.push_back(".PP\n" + line(e.what) + "\n.RS 4\n.nf\n" + line(e.line) + "\n.fi\n.RE\n");
  }

  // A build date of "unknown" becomes an empty date in the page header. The descriptions and
  // global options are each a single text, wrapped in a list of one so that joinLines drops their
  // final newline.
  return FillTemplate(
      kPage, {{"DATE", build.BuildDate == "unknown" ? std::string() : line(build.BuildDate)},
              {"VERSION", line(build.Version)},
              {"SHORT_DESCRIPTION", line(tree.root.shortDesc)},
              {"SYNOPSIS", joinLines(synopsis)},
              {"DESCRIPTION", joinLines({paragraphs(tree.root.longDesc)})},
              {"COMMANDS", joinLines(commands)},
              {"GLOBAL_OPTIONS", joinLines({flagEntries(tree.root.flags)})},
              {"NAMED_TYPES", named},
              {"SEARCH_ORDER", joinLines(search)},
              {"ENVIRONMENT", joinLines(environment)},
              {"CONFIG_NAME", escape(kConfigFileName)},
              {"EXAMPLES", joinLines(examples)}});
}

}  // namespace quiltmark::cli
