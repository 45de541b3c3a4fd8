/*
 * Turns the options of the serve command into a running server. registerServeCommand binds its
 * options to the fields of one shared ServeFlags, and the command's action hands that object to
 * runServe after parsing. runServe checks the raw values, converts them to ServerOptions and
 * IconLimits, resolves the global options once to see that they make a valid icon, and reads the
 * signing keys if a file is named. Only then does it build the shared state and call RunServer, so
 * a refused option or key file ends the command before the server starts.
 */
#include "tool/serve/serve.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ostream>

#include "tool/app/root.hpp"
#include "tool/config/signing_keys.hpp"
#include "tool/files/process_limits.hpp"
#include "tool/serve/playground.hpp"
#include "tool/serve/serve_handler.hpp"
#include "tool/serve/serve_server.hpp"
#include "tool/serve/serve_settings.hpp"

namespace quiltmark::cli {
namespace {

// Long help of the command. Much of what it promises (ETags, signatures, signals, the playground)
// is carried out in other parts of the server, so a change of behaviour there has to be matched
// here by hand.
constexpr const char* kServeLong =
    "Serve identicons over HTTP: GET /v1/<value>.svg, /v1/<value>.png or /v1/<value>.webp.\n"
    "\n"
    "The extension is matched in any case; that of an image or data format not served (such\n"
    "as .jpg or .json) is refused, and any other suffix is part of the value.\n"
    "\n"
    "Without an extension, ?format=auto answers WebP to a request whose Accept header lists\n"
    "image/webp and PNG to any other, with Vary: Accept; --auto-format does so for every\n"
    "request that names no format.\n"
    "\n"
    "The global options set the defaults of every answer; a request may override each of\n"
    "them with a query parameter of the same name (?size=64&bg-color=ffffff; a colour's # may\n"
    "be left out there). Answers carry a strong ETag, which names their bytes: the value, the\n"
    "writer of the format with its version, and the settings that change the bytes, each in\n"
    "one spelling (png-supersampling changes none). They may be cached for a year by anyone.\n"
    "/healthz, /readyz and /metrics serve load balancers and monitoring, and / is a playground\n"
    "page. SIGINT or SIGTERM stops accepting connections and lets the requests in flight\n"
    "finish.\n"
    "\n"
    "With --signing-keys, icon URLs may be signed (quiltmark sign makes them): a request that\n"
    "carries sig=<key id>.<digest> is answered only when the digest is the key's HMAC-SHA256 of\n"
    "its path and query and its exp, if any, is still to come; any other is refused with 403.\n"
    "--require-signature refuses unsigned icon requests too, and then serves no playground.\n"
    "The key file holds one id:secret a line, each secret at least 32 bytes; the first key\n"
    "signs and every one is accepted, so a new key is added first and the old one removed\n"
    "later. It must be readable by its owner only. SIGHUP reads it again (a line on standard\n"
    "error says so; the keys in use stay when the file is refused); without a key file,\n"
    "SIGHUP is ignored.\n"
    "\n"
    "Unlike generate and batch, serve checks no complexity unless --max-complexity (or its\n"
    "variable, configuration key or query parameter) asks for a limit: on a web page a\n"
    "refused icon is a broken image.\n"
    "\n"
    "Examples:\n"
    "  quiltmark serve\n"
    "  quiltmark serve --listen 0.0.0.0:8080 --size 64 --format png\n"
    "  quiltmark serve --size 64 --auto-format\n"
    "  quiltmark serve --listen 127.0.0.1:8081 --threads 4 --cache-size 256MiB --access-log\n"
    "  quiltmark serve --signing-keys /etc/quiltmark/keys --require-signature";

// Raw option values, before any check. The initial values are the defaults, and
// capture_default_str copies them into the help when an option is registered. Counts are signed so
// that a negative number arrives as such and runServe can refuse it, where an unsigned type could
// not represent it.
struct ServeFlags {
  std::string listen = "127.0.0.1:8080";
  int threads = 1;
  int64_t maxSize = 1024;
  bool accessLog = false;
  bool noCors = false;
  bool autoFormat = false;
  // 64 MiB, that is 67108864 bytes. The help shows a separately written "64MiB", so the two must
  // change together. Unsigned without a check in runServe, since 0 is a valid choice here.
  uint64_t cacheSize = uint64_t{64} << 20;
  int64_t maxConnections = 4096;
  int64_t maxInFlight = 1024;
  // Taken from ServerOptions so that this default is written in one place only.
  int64_t maxReading = static_cast<int64_t>(ServerOptions{}.maxReading);
  int64_t maxValueLength = 1024;
  double readTimeout = 10;
  double idleTimeout = 75;
  double drainTimeout = 5;
  std::string signingKeys;
  bool requireSignature = false;
};

// Splits HOST:PORT at the last colon, so that the colons of an IPv6 address stay in the host:
// "[::1]:8080" gives "::1" and 8080. An empty host or port is an error, so ":8080" and
// "localhost:" are both refused. The host is not resolved or checked further here.
Result<std::pair<std::string, uint16_t>> parseListen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) {
    return Fail(Error("listen address must be HOST:PORT, got " + text));
  }
  std::string host = text.substr(0, colon);
  // The brackets only set an IPv6 address apart from its port and are not part of the address.
  // "[]:80" becomes an empty host here and is refused by the next check.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return Fail(Error("listen address must be HOST:PORT, got " + text));
  const std::string_view port = std::string_view(text).substr(colon + 1);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is no digit, so the end pointer must be compared
  // too: "80a" parses as 80 but leaves the "a". A sign fails to parse, and a number too large for
  // unsigned sets ec. The bound of 65535 makes the cast to uint16_t below lossless; 0 passes,
  // which for a socket means a free port chosen by the system.
  if (ec != std::errc() || ptr != port.data() + port.size() || value > 65535) {
    return Fail(Error("listen port must be a number from 0 to 65535, got " + std::string(port)));
  }
  return std::pair{host, static_cast<uint16_t>(value)};
}

// Converts seconds to whole milliseconds; the name is used only in the error text.
Result<std::chrono::milliseconds> duration(const char* name, double seconds) {
  // Written as !(seconds > 0) rather than seconds <= 0 so that NaN, for which every comparison is
  // false, is refused too. The upper bound also keeps the product below small enough for llround.
  if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 86400) {
    return Fail(Error(std::string(name) + " must be between 0 and 86400 seconds"));
  }
  // Rounds to the nearest millisecond but never down to 0: 2.5 gives 2500, and 0.0004 rounds to 0
  // and is raised to 1, so a positive timeout stays positive.
  return std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
}

Status positive(const char* name, int64_t value) {
  if (value > 0) return {};
  return Fail(Error(std::string(name) + " must be positive, got " + std::to_string(value)));
}

// Returns the first error met, in the order of the checks, or else the status of RunServer.
Status runServe(const Invocation& inv, const ServeFlags& flags) {
  ServerOptions options;
  auto listen = parseListen(flags.listen);
  if (!listen) return Fail(listen.error());
  options.host = listen->first;
  options.port = listen->second;
  if (auto st = positive("threads", flags.threads); !st) return st;
  if (auto st = positive("max-connections", flags.maxConnections); !st) return st;
  if (auto st = positive("max-in-flight", flags.maxInFlight); !st) return st;
  if (auto st = positive("max-reading", flags.maxReading); !st) return st;
  if (auto st = positive("max-value-length", flags.maxValueLength); !st) return st;
  if (flags.maxSize <= 0 || flags.maxSize > defaults::kMaxIconSize) {
    return Fail(Error("max-size must be between 1 and " + std::to_string(defaults::kMaxIconSize) +
                      ", got " + std::to_string(flags.maxSize)));
  }
  auto read = duration("read-timeout", flags.readTimeout);
  if (!read) return Fail(read.error());
  auto idle = duration("idle-timeout", flags.idleTimeout);
  if (!idle) return Fail(idle.error());
  auto drain = duration("drain-timeout", flags.drainTimeout);
  if (!drain) return Fail(drain.error());
  // These casts to unsigned rely on the positive() checks above: a negative count would turn into
  // a huge limit.
  options.threads = static_cast<std::size_t>(flags.threads);
  options.maxConnections = static_cast<std::size_t>(flags.maxConnections);
  options.maxInFlight = static_cast<std::size_t>(flags.maxInFlight);
  options.maxReading = static_cast<std::size_t>(flags.maxReading);
  options.readTimeout = *read;
  options.idleTimeout = *idle;
  options.drainTimeout = *drain;
  options.accessLog = flags.accessLog;

  // Both the trial resolution below and the running server get this same base, so what is checked
  // at startup is what requests start from.
  ConfigLoader base = WithServeDefaults(inv.config);

  // The merged options must make a valid icon on their own, as for every other command.
  const IconLimits limits{flags.maxSize, flags.maxValueLength};
  auto defaults = ResolveSettings(base, {}, FormatSource{}, limits);
  if (!defaults) return Fail(defaults.error());

  std::vector<SigningKey> keys;
  if (!flags.signingKeys.empty()) {
    // This `read` hides the timeout of the same name above, which has already been copied into
    // options.
    auto read = ReadSigningKeyFile(flags.signingKeys);
    if (!read) return Fail(read.error());
    keys = std::move(*read);
  } else if (flags.requireSignature) {
    return Fail(Error("--require-signature needs --signing-keys"));
  }
  // base is given away here, so nothing below may read it; ResolveSettings had to come first. The
  // playground page is made from the settings resolved above, and the same limits go to the page
  // and to the request handling.
  ServeShared shared(std::move(base), limits, !flags.noCors,
                     static_cast<std::size_t>(flags.cacheSize), options.threads,
                     PlaygroundPage(*defaults, limits), flags.autoFormat);
  shared.signing.Configure(flags.signingKeys, std::move(keys), flags.requireSignature);
  // Made after shared because it is given the cache that shared owns.
  shared.backgroundCoding = std::make_unique<BackgroundCoding>(shared.cache);
  // options and shared live in this frame, so work that uses them must have ended when RunServer
  // returns.
  return RunServer(options, shared, inv.out, inv.err);
}

}  // namespace

void registerServeCommand(Tool& tool) {
  // Shared because the options write into these fields during parsing, after this function has
  // returned. The copy of the pointer held by the action keeps them alive until then.
  auto flags = std::make_shared<ServeFlags>();
  const int processors = defaultConcurrency();
  flags->threads = processors;
  // Help shows this machine's count; texts made for other machines say what it is.
  auto threadsHelp = [](const std::string& threads) {
    return "Number of I/O threads (default: " + threads + ")";
  };
  CLI::App* cmd = tool.AddCommand({
      .use = "serve",
      .shortDesc = "Serve identicons over HTTP",
      .longDesc = kServeLong,
      .exactArgs = 0,
      .requiredFlags = {},
      .action = [flags](const Invocation& inv) { return runServe(inv, *flags); },
      // Addresses, counts, sizes and seconds: nothing for the shell to offer.
      .optionNotes = {{.name = "threads",
                       .portableHelp = threadsHelp("number of logical processors")},
                      {.name = "signing-keys", .completes = ValueCompletion::Files}},
  });
  // An option given twice takes its last value instead of being an error: "--threads 2 --threads
  // 4" runs 4 threads.
  auto last = CLI::MultiOptionPolicy::TakeLast;
  cmd->add_option("--listen", flags->listen, "Address to listen on, as HOST:PORT")
      ->capture_default_str()
      ->multi_option_policy(last);
  // No capture_default_str here: the help text already names the default, which would otherwise
  // appear twice.
  cmd->add_option("--threads", flags->threads, threadsHelp(std::to_string(processors)))
      ->multi_option_policy(last);
  cmd->add_option("--max-size", flags->maxSize,
                  "Largest PNG or WebP size in pixels; SVG sizes go up to " +
                      std::to_string(defaults::kMaxIconSize))
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_flag("--access-log", flags->accessLog, "Write one line per request to standard output");
  // AsSizeValue(false) counts in powers of 1024 for KB as well as KiB, so 1KB is 1024 bytes. Its
  // own description is blanked to keep the help line short, and default_str changes only the text
  // shown, not the value in flags.
  cmd->add_option("--cache-size", flags->cacheSize,
                  "Bytes of rendered icons to keep, e.g. 64MiB (0: none)")
      ->transform(CLI::AsSizeValue(false).description(""))
      ->type_name("size")
      ->default_str("64MiB")
      ->multi_option_policy(last);
  cmd->add_option("--max-connections", flags->maxConnections,
                  "Most client connections open at once")
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_option("--max-in-flight", flags->maxInFlight,
                  "Most requests read and not yet answered; beyond, 503 with Retry-After "
                  "(/healthz and /readyz are always answered)")
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_option("--max-reading", flags->maxReading,
                  "Most connections part-way through a request head; beyond, the oldest is "
                  "closed")
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_option("--max-value-length", flags->maxValueLength,
                  "Longest value in bytes, after percent-decoding")
      ->capture_default_str()
      ->multi_option_policy(last);
  // The three timeouts are doubles, so fractions are accepted: 0.5 becomes 500 ms in duration(). A
  // read timeout under one second also shortens the wait granted to connections beyond
  // --max-connections.
  cmd->add_option("--read-timeout", flags->readTimeout,
                  "Seconds a client has to send a request once begun, and to take an answer")
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_option("--idle-timeout", flags->idleTimeout,
                  "Seconds a kept-alive connection may wait for its next request")
      ->capture_default_str()
      ->multi_option_policy(last);
  cmd->add_option("--drain-timeout", flags->drainTimeout,
                  "Seconds requests in flight get to finish after SIGINT or SIGTERM")
      ->capture_default_str()
      ->multi_option_policy(last);
  // Stored as a negative and inverted when ServeShared is built, so CORS is on unless this flag is
  // given.
  cmd->add_flag("--no-cors", flags->noCors,
                "Leave out Access-Control-Allow-Origin: * from icon answers");
  cmd->add_flag("--auto-format", flags->autoFormat,
                "Answer WebP or PNG by the Accept header where a request names no format");
  // The name must stay the same as in optionNotes above, which asks for file completion under
  // "signing-keys".
  cmd->add_option("--signing-keys", flags->signingKeys,
                  "File of id:secret lines whose keys sign icon URLs (re-read on SIGHUP)")
      ->type_name("file")
      ->multi_option_policy(last);
  // The dependency on --signing-keys is not declared to the parser; runServe checks it and returns
  // the error.
  cmd->add_flag("--require-signature", flags->requireSignature,
                "Refuse icon requests without a valid signature (needs --signing-keys)");
}

}  // namespace quiltmark::cli
