/*
 * Turns an input file or standard input into trimmed, non-blank values, and values into jobs with
 * file names. Next cuts lines from rest_, a view into buf_ or head_, and calls read only once
 * rest_ is used up, since read overwrites buf_. JobMaker::Make drops values of other shards before
 * it names the rest, so values that could compete for a name must share a shard; baseStem and
 * ShardOf see to that.
 */
#include "tool/batch/batch_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "base/hash.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// How often a read that waits for input looks whether the run was interrupted.
constexpr int kPollMillis = 50;

// A file-name stem without its endings of the form "-<8 to 40 hex digits>" and
// "-<40 hex digits>-<digits>", however many: what FileNamer adds to make a name distinct.
std::string_view baseStem(std::string_view stem) {
  const auto isHex = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  const auto isDigits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Each round strips one ending, so "a-1234abcd-12345678" ends as "a". Endings that belong to the
  // value itself go too: that merely puts more stems in one shard, while leaving one on could part
  // values that compete for a name.
  for (;;) {
    const auto dash = stem.rfind('-');
    if (dash == std::string_view::npos) return stem;
    const std::string_view tail = stem.substr(dash + 1);
    if (tail.size() >= 8 && tail.size() <= 40 && isHex(tail)) {
      stem = stem.substr(0, dash);
      continue;
    }
    // A counted name: "-<40 hex digits>-<n>".
    const std::string_view before = stem.substr(0, dash);
    const auto dash2 = before.rfind('-');
    // In "a-<40 digits>-2" the "2" is too short for the test above, so the counter and the digest
    // before it go together.
    if (isDigits(tail) && dash2 != std::string_view::npos && before.size() - dash2 - 1 == 40 &&
        isHex(before.substr(dash2 + 1))) {
      stem = stem.substr(0, dash2);
      continue;
    }
    return stem;
  }
}

}  // namespace

InputValues::InputValues(UniqueFd fd, std::string path, bool mayWait, bool rereadable)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      mayWait_(mayWait),
      rereadable_(rereadable),
      buf_(1 << 20) {}

Result<InputValues> InputValues::Open(const std::string& path) {
  // Standard input is duplicated so that closing fd_ leaves descriptor 0 open.
  UniqueFd fd(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Fail(Wrap("failed to open input file", SystemError("open " + path, errno)));
  struct stat st {};
  const bool mayWait = ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode);
  const bool stdinput = path == "-";
  return InputValues(std::move(fd), stdinput ? "standard input" : path, mayWait,
                     !mayWait && !stdinput);
}

// Reads what is there into buf_ (rest_ is empty then); at the end of the input sets eof_.
Status InputValues::read(const Context& ctx) {
  for (;;) {
    // Checked before every wait, so a cancelled run stops within about kPollMillis even when no
    // input comes.
    if (auto why = ctx.Err()) return Fail(Wrap("processing interrupted", *why));
    if (mayWait_) {
      pollfd p{fd_.get(), POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollMillis);
      if (ready < 0 && errno != EINTR) {
        return Fail(Wrap("error reading input file", SystemError("read " + path_, errno)));
      }
      // A timeout (0) or a signal (EINTR) leads back to the check of ctx. A hang-up gives a
      // positive result, and the read below then finds the end of the input.
      if (ready <= 0) continue;
    }
    const ssize_t n = ::read(fd_.get(), buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(Wrap("error reading input file", SystemError("read " + path_, errno)));
    }
    if (n == 0) eof_ = true;
    rest_ = std::string_view(buf_.data(), static_cast<size_t>(n));
    return {};
  }
}

Result<std::optional<std::string>> InputValues::Next(const Context& ctx) {
  const auto tooLong = [this] {
    return Fail(Wrap("error reading input file",
                     Error("line " + std::to_string(lineNo_) + " is longer than " +
                           std::to_string(kMaxLineBytes) + " bytes")));
  };
  // The value of a line, if it has one.
  const auto valueOf = [](std::string_view line) -> std::optional<std::string> {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view value = util::TrimUnicodeSpace(line);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  };
  for (;;) {
    // Lines are cut out of large reads; only a line that spans two reads is copied.
    while (!rest_.empty()) {
      const size_t nl = rest_.find('\n');
      if (nl == std::string_view::npos) {
        partial_.append(rest_);
        rest_ = {};
        // With its break still to come, a line of kMaxLineBytes is over the limit already: 65535
        // bytes and a break pass, 65536 bytes fail. Testing after each read also bounds how far
        // partial_ can grow.
        if (partial_.size() >= kMaxLineBytes) return tooLong();
        break;
      }
      std::string_view line = rest_.substr(0, nl);
      rest_.remove_prefix(nl + 1);
      if (!partial_.empty()) {
        partial_.append(line);
        line = partial_;
      }
      // The line break counts towards the limit.
      if (line.size() + 1 > kMaxLineBytes) return tooLong();
      ++lineNo_;
      // The line may be a view of partial_, so its value is copied out before partial_ is cleared.
      std::optional<std::string> value = valueOf(line);
      partial_.clear();
      if (value) return value;
    }
    if (eof_) {
      std::optional<std::string> value;
      // The last line may lack a break. partial_ is empty afterwards, so later calls return none
      // again without reading.
      if (!partial_.empty()) value = valueOf(partial_);
      partial_.clear();
      return value;
    }
    if (auto st = read(ctx); !st) return Fail(st.error());
    if (!headDone_) {
      // The mark may come in pieces from a pipe: the first bytes are held until it is clear.
      head_.append(rest_);
      rest_ = {};
      // A lone first byte EF is held until more arrives, while "a" cannot begin the mark and goes
      // on at once. At the end of the input, held bytes count as text.
      if (head_.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(head_) && !eof_) {
        continue;
      }
      headDone_ = true;
      rest_ = head_;
      if (rest_.starts_with(kByteOrderMark)) rest_.remove_prefix(kByteOrderMark.size());
    }
  }
}

Result<Shard> ParseShard(std::string_view text) {
  const Error bad("invalid shard " + util::Quote(text) +
                  ": expected K/N with whole numbers 0 <= K < N");
  // Digits only: no sign, so "-0/2" and "+1/2" are refused as "a/b" is.
  const auto whole = [](std::string_view s) -> std::optional<uint64_t> {
    uint64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports overflow in ec and stops at the first non-digit, so in "1/2/3" the second
    // part, "2/3", fails on ptr.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return Fail(bad);
  const auto k = whole(text.substr(0, slash));
  const auto n = whole(text.substr(slash + 1));
  if (!k || !n || *k >= *n) return Fail(bad);
  return Shard{*k, *n};
}

uint64_t ShardOf(std::string_view stem, uint64_t count) {
  if (count <= 1) return 0;
  // By the SHA-1 of the base stem: the same on every machine.
  return ShardOfDigest(util::ComputeHashDigits(baseStem(stem)).view(), count);
}

uint64_t ShardOfDigest(std::string_view digest, uint64_t count) {
  if (count <= 1) return 0;
  uint64_t v = 0;
  // Sixteen hexadecimal digits just fill 64 bits; more could overflow and leave v at 0. Leading
  // digits 000000000000000a with a count of 4 give 10 % 4 = 2.
  std::from_chars(digest.data(), digest.data() + std::min<size_t>(digest.size(), 16), v, 16);
  return v % count;
}

JobMaker::JobMaker(std::string_view extension, std::string outputDir, int64_t size, Shard shard,
                   LineSink notices, NameBy by)
    : namer_(std::string(extension), by),
      by_(by),
      outputDir_(std::move(outputDir)),
      size_(size),
      shard_(shard),
      notices_(std::move(notices)) {}

std::optional<batchJob> JobMaker::Make(std::string value) {
  if (shard_.count > 1) {
    const uint64_t shard = by_ == NameBy::Hash
                               ? ShardOfDigest(util::ComputeHashDigits(value).view(), shard_.count)
                               : ShardOf(sanitizeFilename(value), shard_.count);
    if (shard != shard_.index) return std::nullopt;
  }
  // The name depends on the values named before, so values must come here in input order. renamed
  // is set only the first time, which gives one notice per value.
  FileNamer::Name name = namer_.NameFor(value);
  if (name.renamed && notices_) {
    const std::string path = (std::filesystem::path(outputDir_) / name.file).lexically_normal();
    notices_("Value " + util::Quote(value) +
             " has the same file name as an earlier value; writing it to " + path + "\n");
  }
  // Indexes run from 0 without gaps, which Manifest::Record needs to tell whose line is next.
  return batchJob{std::move(value), std::move(name.file), size_, made_++, name.repeat};
}

}  // namespace quiltmark::cli
