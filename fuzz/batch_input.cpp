// The batch input reader and the file-name rule: any bytes as an input file, lines of any
// length up to the limit and past it, read back as the jobs a plain re-reading gives.
#include "cli/batch_input.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/batch_names.hpp"
#include "cli/confine.hpp"
#include "fuzz_support.hpp"

namespace {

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
    const std::string_view value = cli::trimSpace(line);
    checkTrim(line, value);
    if (!value.empty()) out.values.emplace_back(value);
  }
  return out;
}

// The input file's bytes: the fuzzer's text, with a long run put into it where the header
// asks, so that lines at the length limit and reads of more than one buffer are reached.
std::string makeFile(quiltmark::fuzz::Bytes& in, uint8_t mode) {
  const uint16_t amount = in.U16();
  const uint8_t where = in.Byte();
  std::string file(in.Rest());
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

const char* const kOutputDirs[] = {"out", "", "/tmp/a/../b//", "./x/."};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiltmark::fuzz::Bytes in(data, size);
  const uint8_t mode = in.Byte();
  const std::string file = makeFile(in, mode);
  const std::string format = mode & 1 ? "png" : "svg";
  const std::string extension = "." + format;
  const std::string outputDir = kOutputDirs[(mode >> 4) & 3];

  // An anonymous file in memory, named through its descriptor.
  const int fd = ::memfd_create("batch-input", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  for (size_t done = 0; done < file.size();) {
    const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
    Check(n > 0, "writing the input file failed");
    done += static_cast<size_t>(n);
  }
  int renamed = 0;
  const auto jobs = cli::prepareJobs("/proc/self/fd/" + std::to_string(fd), outputDir, format, 64,
                                     [&](std::string_view) { ++renamed; });
  ::close(fd);

  const Expected want = readPlainly(file);
  if (want.tooLongLine != 0) {
    Check(!jobs, "a line longer than the limit was accepted");
    Check(jobs.error().Message().find("line " + std::to_string(want.tooLongLine) + " is longer") !=
              std::string::npos,
          "the error names the wrong line");
    return 0;
  }
  Check(jobs.has_value(), "a readable file was refused");
  Check(jobs->size() == want.values.size(), "a different number of values");

  std::unordered_map<std::string, std::string> nameOf;  // value -> file name
  std::set<std::string> names;
  int firstRenames = 0;
  for (size_t i = 0; i < jobs->size(); ++i) {
    const cli::batchJob& job = (*jobs)[i];
    Check(job.value == want.values[i], "a value differs from its line");
    Check(job.size == 64, "the size was not passed on");

    const std::string stem = cli::sanitizeFilename(job.value);
    Check(!stem.empty() && stem.size() <= cli::kMaxStemBytes, "a stem is empty or too long");
    Check(stem.find('/') == std::string::npos && stem.find('\0') == std::string::npos,
          "a stem holds a separator or a zero byte");
    Check(job.fileName.starts_with(stem) && job.fileName.ends_with(extension),
          "a file name is not its stem and extension");
    Check(job.fileName.find('/') == std::string::npos, "a file name holds a separator");
    Check(cli::BasePath(job.outputPath) == job.fileName &&
              cli::DirPath(job.outputPath) == cli::CleanPath(outputDir),
          "the output path is not the file in the output directory");

    auto [it, first] = nameOf.try_emplace(job.value, job.fileName);
    if (first) {
      Check(names.insert(job.fileName).second, "two values share a file name");
      if (job.fileName != stem + extension) ++firstRenames;
    } else {
      Check(it->second == job.fileName, "one value was given two file names");
    }
  }
  Check(renamed == firstRenames, "a notice for each renamed value, and only for those");
  return 0;
}
