// The batch input reader, the file-name rules and the shards: any bytes as an input file, lines
// of any length up to the limit and past it, read back as the values a plain re-reading
// gives; their jobs named alike, by value and by hash, whether a run makes all of them or one
// shard of them.
#include "tool/batch/batch_input.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "tool/batch/batch_names.hpp"

namespace {

using quiltmark::Result;
using quiltmark::fuzz::Check;
namespace cli = quiltmark::cli;

// The white-space characters that surround a value: ASCII's and Unicode's.
bool isSpaceChar(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The code point of the well-formed UTF-8 character that is exactly `s`, or none.
std::optional<uint32_t> decodeOne(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](size_t i) { return (b(i) & 0xc0) == 0x80; };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && b(0) >= 0xc2 && b(0) <= 0xdf && cont(1)) {
    return ((b(0) & 0x1fu) << 6) | (b(1) & 0x3fu);
  }
  if (s.size() == 3 && (b(0) & 0xf0) == 0xe0 && cont(1) && cont(2)) {
    const uint32_t c = ((b(0) & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    if (c >= 0x800) return c;
  }
  return std::nullopt;
}

// The length of a space character at the start (or end) of `s`, or 0.
size_t leadingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (auto c = decodeOne(s.substr(0, n)); c && isSpaceChar(*c)) return n;
  }
  return 0;
}
size_t trailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (auto c = decodeOne(s.substr(s.size() - n)); c && isSpaceChar(*c)) return n;
  }
  return 0;
}

void checkTrim(std::string_view line, std::string_view value) {
  Check(value.data() >= line.data() && value.data() + value.size() <= line.data() + line.size(),
        "the trimmed value is not a part of its line");
  Check(value.empty() || (leadingSpace(value) == 0 && trailingSpace(value) == 0),
        "the trimmed value still starts or ends with white space");
  // What was cut off is white space, character by character.
  std::string_view before = line.substr(0, static_cast<size_t>(value.data() - line.data()));
  while (!before.empty()) {
    const size_t n = leadingSpace(before);
    Check(n > 0, "trimming removed a character that is not white space");
    before.remove_prefix(n);
  }
  std::string_view after =
      line.substr(static_cast<size_t>(value.data() - line.data()) + value.size());
  while (!after.empty()) {
    const size_t n = trailingSpace(after);
    Check(n > 0, "trimming removed a character that is not white space");
    after.remove_suffix(n);
  }
}

// The file as plain splitting reads it: the values, or the number of the first line that
// is too long.
struct Expected {
  std::vector<std::string> values;
  int64_t tooLongLine = 0;
};

Expected readPlainly(std::string_view file) {
  Expected out;
  if (file.starts_with("\xef\xbb\xbf")) file.remove_prefix(3);
  int64_t lineNo = 0;
  while (!file.empty()) {
    ++lineNo;
    const size_t nl = file.find('\n');
    std::string_view line = file.substr(0, nl);
    file = nl == std::string_view::npos ? std::string_view() : file.substr(nl + 1);
    // A line counts with its break, the last one as if it had one.
    if (line.size() + 1 > cli::kMaxLineBytes) {
      out.tooLongLine = lineNo;
      return out;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view value = quiltmark::util::TrimUnicodeSpace(line);
    checkTrim(line, value);
    if (!value.empty()) out.values.emplace_back(value);
  }
  return out;
}

// The input file's bytes: the fuzzer's text, with a long run put into it where the header
// asks, so that lines at the length limit and reads of more than one buffer are reached.
std::string makeFile(uint8_t mode, uint16_t amount, uint8_t where, std::string_view text) {
  std::string file(text);
  const size_t at = file.size() * where / 256;
  switch ((mode >> 1) & 7) {
    case 1:  // a line of about the longest length accepted
      file.insert(at, cli::kMaxLineBytes - 8 + amount % 16, 'x');
      break;
    case 2: {  // long lines up to about the reader's buffer, so that a line spans two reads
      std::string lines;
      const size_t length = cli::kMaxLineBytes - 1 - amount % 64;
      for (int i = 0; i < 16; ++i) lines.append(length, 'y').push_back('\n');
      file.insert(at, lines);
      break;
    }
    default:
      break;
  }
  return file;
}

// Reads the file through the batch reader: the values, or the error that stopped it.
Result<std::vector<std::string>> readValues(const std::string& file) {
  // An anonymous file in memory, named through its descriptor.
  const int fd = ::memfd_create("batch-input", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  for (size_t done = 0; done < file.size();) {
    const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
    Check(n > 0, "writing the input file failed");
    done += static_cast<size_t>(n);
  }
  auto input = cli::InputValues::Open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  Check(input.has_value(), "the input file cannot be opened");
  Check(input->Rereadable(), "a regular file is not rereadable");
  std::vector<std::string> values;
  const auto ctx = quiltmark::Context::Background();
  for (;;) {
    auto next = input->Next(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) return values;
    values.push_back(std::move(**next));
  }
}

// A "K/N" shard text, read by hand: whole numbers within 64 bits, 0 <= K < N.
std::optional<cli::Shard> shardPlainly(std::string_view text) {
  const auto number = [](std::string_view s) -> std::optional<uint64_t> {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto d = static_cast<uint64_t>(c - '0');
      if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    return v;
  };
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto k = number(text.substr(0, slash));
  const auto n = number(text.substr(slash + 1));
  if (!k || !n || *k >= *n) return std::nullopt;
  return cli::Shard{*k, *n};
}

void checkShardText(std::string_view text) {
  const auto parsed = cli::ParseShard(text);
  const auto want = shardPlainly(text);
  Check(parsed.has_value() == want.has_value(), "ParseShard accepts the wrong texts");
  if (parsed)
    Check(parsed->index == want->index && parsed->count == want->count,
          "ParseShard reads the wrong numbers");
}

const char* const kOutputDirs[] = {"out", "", "/tmp/a/../b//", "./x/."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiltmark::fuzz::Bytes in(data, size);
  const uint8_t mode = in.Byte();
  const uint64_t shards = 1 + in.Byte() % 4;
  checkShardText(in.ShortText(24));
  const uint16_t amount = in.U16();
  const uint8_t where = in.Byte();
  const std::string file = makeFile(mode, amount, where, in.Rest());
  const std::string format = mode & 1 ? "png" : "svg";
  const std::string extension = "." + format;
  const std::string outputDir = kOutputDirs[(mode >> 4) & 3];

  const auto values = readValues(file);
  const Expected want = readPlainly(file);
  if (want.tooLongLine != 0) {
    Check(!values, "a line longer than the limit was accepted");
    Check(values.error().Message() == "error reading input file: line " +
                                          std::to_string(want.tooLongLine) + " is longer than " +
                                          std::to_string(cli::kMaxLineBytes) + " bytes",
          "the error names the wrong line: " + values.error().Message());
    return 0;
  }
  Check(values.has_value(), "a readable file was refused");
  Check(*values == want.values, "the values differ from the lines");

  // One run of all the jobs.
  int notices = 0;
  cli::JobMaker all(extension, outputDir, 64, cli::Shard{0, 1},
                    [&](std::string_view) { ++notices; });
  std::map<std::string, std::string> nameOf;  // value -> its file
  std::set<std::string> names;
  int firstRenames = 0;
  for (size_t i = 0; i < values->size(); ++i) {
    const std::string& value = (*values)[i];
    auto job = all.Make(value);
    Check(job.has_value(), "one shard of one left a value out");
    Check(job->value == value && job->size == 64 && job->index == i, "a job is not its value's");

    const std::string stem = cli::sanitizeFilename(value);
    Check(!stem.empty() && stem.size() <= cli::kMaxStemBytes, "a stem is empty or too long");
    Check(stem.find('/') == std::string::npos && stem.find('\0') == std::string::npos,
          "a stem holds a separator or a zero byte");
    Check(job->fileName.starts_with(stem) && job->fileName.ends_with(extension),
          "a file name is not its stem and extension");
    Check(job->fileName.find('/') == std::string::npos, "a file name holds a separator");

    auto [it, first] = nameOf.try_emplace(value, job->fileName);
    Check(job->repeat == !first, "a repeat is not marked as one, or a first value is");
    if (first) {
      Check(names.insert(job->fileName).second, "two values share a file name");
      if (job->fileName != stem + extension) ++firstRenames;
    } else {
      Check(it->second == job->fileName, "one value was given two file names");
    }
  }
  Check(notices == firstRenames, "a notice for each renamed value, and only for those");

  // Each shard of N: every value in exactly one, under the name the whole run gave it.
  if (shards > 1) {
    std::vector<int> taken(values->size(), 0);
    for (uint64_t k = 0; k < shards; ++k) {
      cli::JobMaker part(extension, outputDir, 64, cli::Shard{k, shards}, nullptr);
      for (size_t i = 0; i < values->size(); ++i) {
        auto job = part.Make((*values)[i]);
        if (!job) continue;
        ++taken[i];
        Check(job->fileName == nameOf[(*values)[i]],
              "a shard names a file otherwise than the whole run: " + job->fileName);
      }
    }
    for (int t : taken) Check(t == 1, "a value is in no shard or in two");
  }

  // Named by hash: each value's whole digest, the same in the shard that makes it.
  cli::JobMaker byHash(extension, outputDir, 64, cli::Shard{0, 1}, nullptr, cli::NameBy::Hash);
  std::set<std::string> seen;
  std::vector<std::string> hashNames;
  for (const std::string& value : *values) {
    auto job = byHash.Make(value);
    Check(job.has_value(), "one shard of one left a value out");
    Check(job->fileName == quiltmark::util::ComputeHash(value) + extension,
          "a file named by hash is not its value's digest");
    Check(job->repeat == !seen.insert(value).second, "a repeat by hash is not marked as one");
    hashNames.push_back(job->fileName);
  }
  if (shards > 1) {
    std::vector<int> taken(values->size(), 0);
    for (uint64_t k = 0; k < shards; ++k) {
      cli::JobMaker part(extension, outputDir, 64, cli::Shard{k, shards}, nullptr,
                         cli::NameBy::Hash);
      for (size_t i = 0; i < values->size(); ++i) {
        auto job = part.Make((*values)[i]);
        if (!job) continue;
        ++taken[i];
        Check(job->fileName == hashNames[i], "a shard names a file otherwise by hash");
        Check(cli::ShardOfDigest(job->fileName, shards) == k,
              "a file named by hash is not in the shard its name gives");
      }
    }
    for (int t : taken) Check(t == 1, "a value is in no shard or in two by hash");
  }
  return 0;
}
