// Signed icon URLs against the real built server: what is answered and refused, and why, the
// key file at start-up and on SIGHUP, and the sign command's URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

#include "quiltmark/signing.hpp"
#include "tool/serve/serve_process.hpp"

namespace quiltmark::cli::testing {
namespace {

namespace http = boost::beast::http;

// Both secrets are over 32 bytes, the least a key file accepts. The ids differ, so a test can tell
// an unknown key from a wrong digest.
const SigningKey kNew{"k2", "a new secret of at least thirty-two bytes"};
const SigningKey kOld{"k1", "an old secret of at least thirty-two bytes"};

// One line of a key file, "id:secret". The order of the lines matters where a test joins two: the
// sign command signs with the first key, while the server accepts signatures by either.
std::string keyLine(const SigningKey& key) {
  return key.Id + ":" + key.Secret + "\n";
}

// A key file its owner alone may read.
void writeKeys(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  // The server refuses a key file that others can read, so the mode is set here whatever WriteFile
  // left. A failed assertion returns from this helper only, not from the test that called it.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
}

// Signs with the library itself, so that the server and the sign command are checked against it.
// If signing fails, the test is marked failed and the URL comes back unsigned, which lets the
// caller run on.
std::string sign(const std::string& url, const SigningKey& key,
                 std::optional<int64_t> exp = std::nullopt) {
  auto signed_ = SignURL(url, key, exp);
  EXPECT_TRUE(signed_) << signed_.error().Message();
  return signed_ ? *signed_ : url;
}

// Wall-clock time, because exp is given in Unix seconds and the server compares it with its own
// clock.
int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Waits (a few seconds at most) for the server's standard error to hold `text`.
bool stderrShows(const ServerProcess& server, const std::string& text) {
  // 500 tries 10 ms apart, so about 5 seconds. Each try searches all the output since the start: a
  // text that an earlier step already logged would match at once, so each wait needs a text of its
  // own.
  for (int i = 0; i < 500; ++i) {
    if (server.Stderr().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

ProcessResult runTool(const TempDir& dir, std::vector<std::string> args) {
  ProcessRequest req;
  req.program = QUILTMARK_CLI_BINARY;
  req.args = std::move(args);
  req.env = {{"HOME", dir.path()}, {"PATH", "/usr/bin:/bin"}};
  req.cwd = dir.path();
  return RunProcess(req);
}

// The body is compared whole, so `reason` must be given as it stands in the JSON, with markup
// escaped. "no-store" matters because a cached refusal could outlive its cause, such as a key that
// is added later.
void expectRefusal(const Response& r, const std::string& reason, const std::string& url) {
  EXPECT_EQ(r.result_int(), 403) << url;
  EXPECT_EQ(r.body(), R"({"error":")" + reason + R"("})") << url;
  EXPECT_EQ(Field(r, "Cache-Control"), "no-store") << url;
  EXPECT_EQ(Field(r, "Content-Type"), "application/json") << url;
}

// The key file holds both keys and signatures are optional here. Most counters are compared as
// differences between readings of /metrics, so the order of the requests between those readings
// matters.
TEST(ServeSigning, AnswersValidSignaturesAndRefusesEveryOtherSignature) {
  TempDir dir;
  writeKeys(dir / "keys", keyLine(kNew) + keyLine(kOld));
  ServerProcess server({"--signing-keys", dir / "keys", "--size", "64"});
  ASSERT_NE(server.port(), 0);
  const std::string before = Fetch(server.port(), "/metrics").body();

  // Unsigned requests are still answered; a signature changes neither the bytes, the tag nor
  // the cache entry.
  const Response plain = Fetch(server.port(), "/v1/alice.svg?size=48");
  // This request fills the cache entry that the two signed requests below must hit, and its body
  // and tag are what they are compared with.
  ASSERT_EQ(plain.result_int(), 200);
  for (const std::string& url :
       {sign("/v1/alice.svg?size=48", kNew), sign("/v1/alice.svg?size=48", kOld)}) {
    const Response r = Fetch(server.port(), url);
    EXPECT_EQ(r.result_int(), 200) << url << " " << r.body();
    EXPECT_EQ(r.body(), plain.body());
    EXPECT_EQ(Field(r, "ETag"), Field(plain, "ETag"));
    EXPECT_EQ(Field(r, "Cache-Control"), "public, max-age=31536000, immutable");
  }
  const std::string afterHits = Fetch(server.port(), "/metrics").body();
  // Two hits, one for each signed URL. Were the signature part of the cache key, both would miss
  // and the difference would be 0.
  EXPECT_EQ(MetricValue(afterHits, "quiltmark_cache_hits_total") -
                MetricValue(before, "quiltmark_cache_hits_total"),
            2);

  // An expiring signature is kept no longer than it holds, a 304 included.
  const std::string expiring = sign("/v1/alice.svg?size=48", kNew, unixNow() + 600);
  const Response soon = Fetch(server.port(), expiring);
  EXPECT_EQ(soon.result_int(), 200);
  const std::string cacheControl = Field(soon, "Cache-Control");
  ASSERT_TRUE(cacheControl.starts_with("public, max-age=")) << cacheControl;
  // "public, max-age=" is 16 characters long, so the number starts at index 16.
  const int maxAge = std::stoi(cacheControl.substr(16));
  // max-age is the time left until exp: 600 less the seconds gone since signing. The bounds allow
  // 591 to 600, so a slow run has about nine seconds to spare.
  EXPECT_GT(maxAge, 590);
  EXPECT_LE(maxAge, 600);
  // 400,000,000 seconds is more than twelve years, so max-age is capped at the usual year of
  // 31,536,000. "immutable" is still left out, as the URL does stop working one day.
  const Response distant =
      Fetch(server.port(), sign("/v1/alice.svg?size=48", kNew, unixNow() + 400'000'000));
  EXPECT_EQ(Field(distant, "Cache-Control"), "public, max-age=31536000");
  // The tag comes from the unsigned answer and still matches. The 304 needs a max-age of its own,
  // since a cache renews the stored answer's lifetime from it.
  const Response notModified =
      Fetch(server.port(), expiring, http::verb::get, {{"If-None-Match", Field(plain, "ETag")}});
  EXPECT_EQ(notModified.result_int(), 304);
  EXPECT_TRUE(Field(notModified, "Cache-Control").starts_with("public, max-age="));

  const std::string good = sign("/v1/alice.svg?size=48", kNew);
  // "sig=k2." is 7 characters long. The digest is taken to the end of the URL, which relies on sig
  // being the last parameter. It is valid for alice at size 48 only, so the cases below reuse it
  // with another size and another name.
  const std::string digest = good.substr(good.find("sig=k2.") + 7);
  struct Case {
    std::string url;
    std::string reason;
    std::string metric;
  } cases[] = {
      {sign("/v1/alice.svg", kNew, unixNow() - 1), "signature expired", "expired"},
      {"/v1/alice.svg?size=64&sig=k2." + digest, "signature does not match", "mismatch"},
      {"/v1/bob.svg?size=48&sig=k2." + digest, "signature does not match", "mismatch"},
      {sign("/v1/alice.svg", {"k3", kNew.Secret}), "unknown signing key", "unknown_key"},
      {"/v1/alice.svg?sig=k2", "malformed sig: expected <key id>.<base64url digest>", "malformed"},
      {good + "&exp=tomorrow", "malformed exp: expected Unix seconds", "malformed"},
      {"/v1/alice.svg?exp=" + std::to_string(unixNow() + 60), "exp without sig", "malformed"},
  };
  for (const Case& c : cases) {
    const Response r = Fetch(server.port(), c.url);
    std::string reason = c.reason;  // as the body escapes markup
    for (auto [from, to] : {std::pair{"<", "\\u003c"}, std::pair{">", "\\u003e"}}) {
      for (auto at = reason.find(from); at != std::string::npos; at = reason.find(from, at)) {
        reason.replace(at, 1, to);
      }
    }
    expectRefusal(r, reason, c.url);
    // Nothing of the digest the server expected is given away.
    const std::string expected = sign(c.url, kNew);
    EXPECT_EQ(r.body().find(expected.substr(expected.find("sig=k2.") + 7)), std::string::npos);
  }
  const std::string after = Fetch(server.port(), "/metrics").body();
  // The counts follow from the seven cases: a sig without a digest, a bad exp and an exp without
  // sig are the three malformed ones. None is "missing", since unsigned icons are allowed here.
  const std::pair<const char*, int> counted[] = {
      {"missing", 0}, {"malformed", 3}, {"unknown_key", 1}, {"mismatch", 2}, {"expired", 1}};
  for (const auto& [reason, count] : counted) {
    const std::string sample =
        std::string("quiltmark_signature_refusals_total{reason=\"") + reason + "\"}";
    EXPECT_EQ(MetricValue(after, sample) - MetricValue(before, sample), count) << sample;
  }
  // The total itself, not a difference: the server is new and the seven cases are its only refused
  // icons, 3 + 1 + 2 + 1.
  EXPECT_EQ(MetricValue(after, "quiltmark_http_requests_total{route=\"icon\",code=\"403\"}"), 7);

  // Only icons are signed.
  EXPECT_EQ(Fetch(server.port(), "/healthz?sig=k2.x").result_int(), 200);
  EXPECT_EQ(Fetch(server.port(), "/").result_int(), 200);
  // Status 0 means that the server handled SIGTERM and ended by itself; killed by the signal it
  // would give 128 + 15 = 143.
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

TEST(ServeSigning, RequireSignatureRefusesUnsignedIconsAndServesNoPlayground) {
  TempDir dir;
  writeKeys(dir / "keys", keyLine(kNew));
  ServerProcess server({"--signing-keys", dir / "keys", "--require-signature"});
  ASSERT_NE(server.port(), 0);
  expectRefusal(Fetch(server.port(), "/v1/alice.svg"), "signature required", "/v1/alice.svg");
  EXPECT_EQ(Fetch(server.port(), sign("/v1/alice.svg", kNew)).result_int(), 200);
  const Response page = Fetch(server.port(), "/");
  EXPECT_EQ(page.result_int(), 404);
  // The raw string needs the delimiter "j" because its text contains a closing parenthesis
  // followed by a quote, which would end a plain R"( literal.
  EXPECT_EQ(
      page.body(),
      R"j({"error":"no playground: this server answers signed icon URLs only (--require-signature)"})j");
  EXPECT_EQ(Fetch(server.port(), "/healthz").result_int(), 200);
  EXPECT_EQ(Fetch(server.port(), "/readyz").result_int(), 200);
  const Response metrics = Fetch(server.port(), "/metrics");
  EXPECT_EQ(metrics.result_int(), 200);
  // Only the unsigned icon counts as missing; the 404 for the page and the unsigned health checks
  // do not.
  EXPECT_EQ(MetricValue(metrics.body(), "quiltmark_signature_refusals_total{reason=\"missing\"}"),
            1);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

TEST(ServeSigning, RefusesToStartWithABadKeyFile) {
  TempDir dir;
  const std::string keys = dir / "keys";
  const std::string quoted = "\"" + keys + "\"";
  struct Case {
    std::string text;  // the file's text; none: no file
    // Zero means that no file is written, whatever `text` holds; any other mode is set on the
    // file.
    mode_t mode;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"", 0, {"--signing-keys", keys}, "signing keys " + quoted + ": No such file or directory"},
      {keyLine(kNew),
       0640,
       {"--signing-keys", keys},
       "signing keys " + quoted + ": readable by others than its owner (mode 0640); chmod 600 it"},
      {"",
       0600,
       {"--signing-keys", keys},
       "signing keys " + quoted + ": no keys (one id:secret a line)"},
      {keyLine(kNew) + "k1:short\n",
       0600,
       {"--signing-keys", keys},
       "signing keys " + quoted +
           ": line 2: the secret of key \"k1\" is 5 bytes; it must be at least 32"},
      {"",
       0,
       {"--signing-keys", dir.path()},
       "signing keys \"" + dir.path() + "\": not a regular file"},
      {"", 0, {"--require-signature"}, "--require-signature needs --signing-keys"},
  };
  for (const Case& c : cases) {
    ::unlink(keys.c_str());
    // The last case's file is gone by now, so a case without a file really finds none.
    if (c.mode != 0) {
      WriteFile(keys, c.text);
      ASSERT_EQ(::chmod(keys.c_str(), c.mode), 0);
    }
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult run = runTool(dir, args);
    EXPECT_EQ(run.status, 1) << c.error;
    // Only the first line of the error output is compared; whatever follows it is left open.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "Error: " + c.error);
    EXPECT_EQ(run.err.find("Listening"), std::string::npos);
  }
}

TEST(ServeSigning, SignCommandMakesUrlsTheServerAnswers) {
  TempDir dir;
  writeKeys(dir / "keys", keyLine(kNew) + keyLine(kOld));
  ServerProcess server({"--signing-keys", dir / "keys", "--require-signature"});
  ASSERT_NE(server.port(), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const ProcessResult plain = runTool(
      dir, {"sign", "--signing-keys", dir / "keys", origin + "/v1/carol.png?size=32&bg-color=fff"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The command signs with the first key of the file, keeps the scheme and host as given and ends
  // the URL with a newline.
  EXPECT_EQ(plain.out, sign(origin + "/v1/carol.png?size=32&bg-color=fff", kNew) + "\n");
  const ProcessResult expiring = runTool(
      dir, {"sign", "--signing-keys", dir / "keys", "--expires-in", "300", "/v1/carol.svg"});
  ASSERT_EQ(expiring.status, 0) << expiring.err;
  // The expiry depends on when the command ran, so only the text before it is compared.
  ASSERT_TRUE(expiring.out.starts_with("/v1/carol.svg?exp=")) << expiring.out;
  // The origin is cut off because Fetch takes a target only. The signature made for the full URL
  // must therefore hold for its path and query alone.
  for (const std::string& url : {plain.out.substr(origin.size()), expiring.out}) {
    const std::string target = url.substr(0, url.find('\n'));
    EXPECT_EQ(Fetch(server.port(), target).result_int(), 200) << target;
  }

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"sign", "/v1/a.svg"}, "required flag(s) \"signing-keys\" not set"},
      {{"sign", "--signing-keys", dir / "keys", "--exp", "1", "--expires-in", "1", "/v1/a.svg"},
       "give --exp or --expires-in, not both"},
      {{"sign", "--signing-keys", dir / "nothing", "/v1/a.svg"},
       "signing keys \"" + (dir / "nothing") + "\": No such file or directory"},
  };
  for (const Bad& b : bad) {
    const ProcessResult run = runTool(dir, b.args);
    EXPECT_EQ(run.status, 1);
    // Nothing may reach standard output on failure, or a script would take it for a signed URL.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "Error: " + b.error);
  }
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

// Walks through a key rotation: old key only, both, a broken file, new key only. The two URLs are
// signed once and do not expire, so a changed answer can only come from the keys in use.
TEST(ServeSigning, SighupReadsTheKeysAgainAndKeepsServing) {
  TempDir dir;
  const std::string keys = dir / "keys";
  writeKeys(keys, keyLine(kOld));
  ServerProcess server({"--signing-keys", keys});
  ASSERT_NE(server.port(), 0);
  const std::string byNew = sign("/v1/dave.svg", kNew);
  const std::string byOld = sign("/v1/dave.svg", kOld);
  EXPECT_EQ(Fetch(server.port(), byNew).result_int(), 403);

  // A new key first, the old one still accepted.
  writeKeys(keys, keyLine(kNew) + keyLine(kOld));
  // The signal returns before the server has read the file, so the test waits for the log line
  // before it sends requests.
  server.Signal(SIGHUP);
  ASSERT_TRUE(
      stderrShows(server, "SIGHUP: read 2 signing keys from \"" + keys + "\"; key \"k2\" signs"))
      << server.Stderr();
  EXPECT_EQ(Fetch(server.port(), byNew).result_int(), 200);
  EXPECT_EQ(Fetch(server.port(), byOld).result_int(), 200);

  // A broken file leaves the keys in use.
  writeKeys(keys, "k2:short\n");
  server.Signal(SIGHUP);
  ASSERT_TRUE(stderrShows(server, "SIGHUP: keeping the signing keys in use: signing keys"))
      << server.Stderr();
  EXPECT_EQ(Fetch(server.port(), byNew).result_int(), 200);

  // The old key removed.
  writeKeys(keys, keyLine(kNew));
  server.Signal(SIGHUP);
  // The count sets this message apart from the earlier "read 2", which is still in the output.
  ASSERT_TRUE(stderrShows(server, "SIGHUP: read 1 signing keys")) << server.Stderr();
  EXPECT_EQ(Fetch(server.port(), byNew).result_int(), 200);
  const Response old = Fetch(server.port(), byOld);
  EXPECT_EQ(old.result_int(), 403);
  // The reason is an unknown key, not a mismatch: k1 is no longer in the file at all.
  EXPECT_EQ(old.body(), R"({"error":"unknown signing key"})");
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

TEST(ServeSigning, SighupWithoutAKeyFileIsIgnored) {
  ServerProcess server({});
  ASSERT_NE(server.port(), 0);
  // By default SIGHUP ends a process, so the server has to handle it even when it has no keys to
  // read.
  server.Signal(SIGHUP);
  ASSERT_TRUE(stderrShows(server, "SIGHUP: no signing keys file to read again; ignored"))
      << server.Stderr();
  EXPECT_EQ(Fetch(server.port(), "/healthz").result_int(), 200);
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

}  // namespace
}  // namespace quiltmark::cli::testing
