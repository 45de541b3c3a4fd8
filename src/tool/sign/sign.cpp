/*
 * Adds a subcommand that signs one URL and prints it. registerSignCommand binds the options to a
 * SignFlags shared with the action; when the command runs, runSign checks those flags, reads the
 * key file, settles the expiry and hands it to SignURL with the URL and the first key. Each
 * failure returns before the URL is written.
 */
#include "tool/sign/sign.hpp"

#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "quiltmark/signing.hpp"
#include "tool/app/root.hpp"
#include "tool/config/signing_keys.hpp"

namespace quiltmark::cli {
namespace {

constexpr const char* kSignLong =
    "Write the signed form of an icon URL: the URL with sig=<key id>.<digest> added to its\n"
    "query, the digest being the HMAC-SHA256 of its path and query under the first key of the\n"
    "file, which `serve --signing-keys` checks. The URL is a path or an absolute URL, whose\n"
    "scheme and host are kept and not signed. With --exp or --expires-in it also carries\n"
    "exp=<Unix time>, after which the server refuses it and until which it may be cached.\n"
    "\n"
    "Examples:\n"
    "  quiltmark sign --signing-keys keys '/v1/alice.svg?size=64'\n"
    "  quiltmark sign --signing-keys keys --expires-in 3600 https://icons.example.com/v1/bob.png";

struct SignFlags {
  std::string signingKeys;
  // Optional, so that an explicit 0 differs from an option left out: --expires-in 0 is refused by
  // runSign, not ignored.
  std::optional<int64_t> exp;
  std::optional<int64_t> expiresIn;
};

Status runSign(const Invocation& inv, const SignFlags& flags) {
  if (flags.exp && flags.expiresIn) return Fail(Error("give --exp or --expires-in, not both"));
  if (flags.expiresIn && *flags.expiresIn <= 0) {
    return Fail(Error("expires-in must be positive, got " + std::to_string(*flags.expiresIn)));
  }
  auto keys = ReadSigningKeyFile(flags.signingKeys);
  if (!keys) return Fail(keys.error());
  std::optional<int64_t> exp = flags.exp;
  if (flags.expiresIn) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The relative expiry becomes absolute: at Unix time 1700000000, --expires-in 3600 gives
    // 1700003600.
    exp = now + *flags.expiresIn;
  }
  // args.front() relies on the command's exactArgs = 1, and keys->front() on a successful read
  // giving at least one key.
  auto url = SignURL(inv.args.front(), keys->front(), exp);
  if (!url) return Fail(url.error());
  inv.out << *url << '\n';
  return {};
}

}  // namespace

void registerSignCommand(Tool& tool) {
  // Owned jointly with the action's lambda: parsing writes into it after this function has
  // returned, when a plain local would be gone.
  auto flags = std::make_shared<SignFlags>();
  CLI::App* cmd = tool.AddCommand({
      .use = "sign <url>",
      .shortDesc = "Sign an icon URL for serve --signing-keys",
      .longDesc = kSignLong,
      .exactArgs = 1,
      .requiredFlags = {"signing-keys"},
      .action = [flags](const Invocation& inv) { return runSign(inv, *flags); },
      .optionNotes = {{.name = "signing-keys", .completes = ValueCompletion::Files}},
  });
  // A repeated option takes its last value, so --exp 5 --exp 9 gives 9, instead of failing the
  // parse.
  auto last = CLI::MultiOptionPolicy::TakeLast;
  cmd->add_option("--signing-keys", flags->signingKeys,
                  "File of id:secret lines; the first key signs")
      ->type_name("file")
      ->multi_option_policy(last);
  cmd->add_option("--exp", flags->exp, "Unix time at which the signed URL expires")
      ->multi_option_policy(last);
  cmd->add_option("--expires-in", flags->expiresIn, "Seconds from now at which the URL expires")
      ->multi_option_policy(last);
}

}  // namespace quiltmark::cli
