/*
 * Runs the command that makes one icon from one value and writes it out as a picture, a data URI
 * or JSON. Registration binds the options to a shared struct, which parsing fills before the
 * action reads it. The action settles format and configuration first, then generates the icon,
 * encodes it into one byte buffer, and sends that buffer either to standard output or to a file
 * below the working directory. Each failing step ends the run with its error, so no output is
 * begun until the whole icon is encoded.
 */
#include "tool/generate/generate.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>

#include "base/quote.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/generator.hpp"
#include "tool/app/icon_json.hpp"
#include "tool/app/render_icon.hpp"
#include "tool/app/root.hpp"
#include "tool/config/config_merge.hpp"
#include "tool/files/confine.hpp"
#include "tool/files/file_output.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {
namespace {

constexpr const char* kGenerateLong =
    "Generate a single identicon based on the provided value (e.g., a hash, username, or email).\n"
    "\n"
    "The identicon will be written to stdout by default, or to a file if --output is specified.\n"
    "All configuration options from the root command apply.\n"
    "\n"
    "Examples:\n"
    "  quiltmark generate \"jane.doe@example.com\" \n"
    "  quiltmark generate \"jane.doe@example.com\" --size 128 --format png --output avatar.png\n"
    "  quiltmark generate \"janedoe\" --color-saturation 0.7 --padding 0.1";

struct GenerateOptions {
  std::string outputFile;
  bool dataUri = false;
  bool json = false;  // the icon's facts instead of its picture
};

// The warning for a file whose extension names another format than the one written, if any.
// Only the extensions of known formats are looked at: any other name may hold anything.
std::optional<std::string> extensionWarning(const std::string& outputFile, Format written) {
  // For "avatar.png" the extension is ".png"; if SVG was written, the named format differs and the
  // warning suggests --format with the named one. An unknown extension gives no warning.
  const std::string ext = std::filesystem::path(outputFile).extension().string();
  const std::optional<Format> named = FormatOfExtension(ext);
  if (!named || *named == written) return std::nullopt;
  const std::string& namedName = FormatFlag(*named).String();
  return "Warning: " + util::Quote(outputFile) + " names the " + namedName +
         " format but the bytes written are " + FormatFlag(written).String() + "; use --format " +
         namedName + "\n";
}

Status runGenerate(const Invocation& inv, const GenerateOptions& opts) {
  const std::string& outputFile = opts.outputFile;
  // There is a first argument because the command is registered with exactArgs = 1.
  const std::string& value = inv.args.front();
  // Both an absent --output and "-" mean standard output, so a file named "-" has to be given
  // another way, such as "./-".
  const bool toStdout = outputFile.empty() || outputFile == "-";

  auto output = getOutputFormatFromConfig(inv.config);
  if (!output) return Fail(output.error());
  const Format format = output->format.Value();
  auto merged = populateConfigFromFlags(inv.config);
  if (!merged) return Fail(merged.error());
  // This and the terminal check come before generation, so a refused combination costs no
  // rendering and writes nothing.
  if (opts.dataUri && opts.json)
    return Fail(Error("--data-uri and --json cannot be used together"));
  // Binary bytes on a terminal show as garbage and can leave it in a strange state.
  if (toStdout && inv.outIsTerminal && !opts.dataUri && !opts.json && !IsTextFormat(format)) {
    return Fail(Error("refusing to write " + std::string(FormatTitle(format)) +
                      " bytes to a terminal; use --output or redirect standard output"));
  }

  auto generator = NewGeneratorWithConfig(merged->config, 100);
  if (!generator) return Fail(Wrap("failed to create generator", generator.error()));
  auto icon = generator->Generate(Context::Background(), value, merged->size);
  if (!icon) return Fail(Wrap("failed to generate identicon", icon.error()));
  // Starts as an empty success value, so that the JSON branch can fill it in place and the other
  // branch can replace it with a result or an error.
  Result<std::vector<uint8_t>> bytes = std::vector<uint8_t>();
  if (opts.json) {
    auto json = IconJson(*icon, merged->config);
    if (!json) return Fail(json.error());
    // Ends the one line of JSON; pictures and data URIs get nothing added here.
    json->push_back('\n');
    bytes->assign(json->begin(), json->end());
  } else {
    bytes = opts.dataUri ? renderDataURI(*icon, *output) : renderIcon(*icon, *output);
  }
  if (!bytes) return Fail(bytes.error());

  if (toStdout) {
    // Stream calls do not reset errno, so without this a value left by an earlier call could be
    // reported as the reason for a failed write.
    errno = 0;
    inv.out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
    // The stream may hold the bytes in its buffer, so a full disk or closed pipe may show only on
    // flushing; the state is therefore tested afterwards.
    inv.out.flush();
    if (!inv.out) {
      Error cause = errno != 0 ? Error(ErrnoText(errno)) : Error("write error");
      return Fail(Wrap("failed to write to stdout", cause));
    }
    return {};
  }

  auto cwd = AbsPath(".");
  if (!cwd) return Fail(Wrap("failed to get current working directory", cwd.error()));
  // The file is written through the directory the confinement resolved, never by its path.
  auto target = confineOutputPath(*cwd, outputFile);
  if (!target) return Fail(Wrap("security error", target.error()));
  const std::string& safeOutputPath = target->path;
  // Without an open directory there is nothing to write through, and the target's own reason
  // becomes the error. Both branches give a Status, so one check below covers them.
  const Status written = target->dir
                             ? WriteFileAtomicAt(target->dir.get(), target->name, *bytes, 0644)
                             : Status(Fail(target->WhyUnwritable()));
  if (!written) {
    return Fail(
        Wrap("failed to write output file " + util::Quote(safeOutputPath), written.error()));
  }
  // A data URI or JSON is not in the format's own bytes, so comparing the extension with that
  // format would mislead.
  if (!opts.dataUri && !opts.json) {
    if (auto warning = extensionWarning(outputFile, format)) inv.err << *warning;
  }
  // Messages go to the error stream, which keeps them apart from output proper.
  inv.err << "Identicon saved to " << safeOutputPath << "\n";
  return {};
}

}  // namespace

void registerGenerateCommand(Tool& tool) {
  // Shared with the action's lambda, which keeps the struct alive after this function returns; the
  // options below hold references to its fields and write to them during parsing.
  auto opts = std::make_shared<GenerateOptions>();
  CLI::App* cmd = tool.AddCommand({
      .use = "generate <value>",
      .shortDesc = "Generate a single identicon",
      .longDesc = kGenerateLong,
      .exactArgs = 1,
      .requiredFlags = {},
      .action = [opts](const Invocation& inv) { return runGenerate(inv, *opts); },
      .optionNotes = {{.name = "output", .completes = ValueCompletion::Files}},
  });
  // When the option is repeated, the last value wins instead of parsing failing.
  cmd->add_option("-o,--output", opts->outputFile, "Output file path. If empty, writes to stdout.")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_flag(
      "--data-uri", opts->dataUri,
      "Write the icon as a data URI (data:image/svg+xml;base64,...) instead of its bytes");
  cmd->add_flag(
      "--json", opts->json,
      "Write what the icon is made of (hash, complexity, hue, colours, the shape of every "
      "cell, settings) as one line of JSON instead of its bytes");
}

}  // namespace quiltmark::cli
