#include "cli/batch_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "cli/batch_names.hpp"
#include "cli/syserr.hpp"
#include "cli/unique_fd.hpp"
#include "util/quote.hpp"

namespace quiltmark::cli {
namespace {

// Length of the UTF-8 white-space character starting at text[i], or 0.
size_t spaceAt(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;  // NEL, NBSP
  if (left >= 3) {
    if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && b(1) == 0x80 &&
        (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf) && b(2) >= 0x80) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends at text[end - 1], or 0.
size_t spaceBefore(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (spaceAt(text.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// How often a read that waits for input looks whether the run was interrupted.
constexpr int kPollMillis = 50;

// Reads what is there, up to `buf`'s size: 0 at the end. Input that may keep a reader waiting
// is waited for in short steps, so that an interrupt is seen within one of them.
Result<size_t> readSome(int fd, bool mayWait, std::vector<char>& buf, const Context& ctx,
                        const std::string& inputFile) {
  for (;;) {
    if (auto why = ctx.Err()) return Fail(Wrap("processing interrupted", *why));
    if (mayWait) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollMillis);
      if (ready < 0 && errno != EINTR) {
        return Fail(Wrap("error reading input file", SystemError("read " + inputFile, errno)));
      }
      if (ready <= 0) continue;
    }
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    return Fail(Wrap("error reading input file", SystemError("read " + inputFile, errno)));
  }
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t n = spaceBefore(text.substr(begin), end - begin);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

Result<std::vector<batchJob>> prepareJobs(const std::string& inputFile,
                                          const std::string& outputDir, std::string_view format,
                                          int64_t size, const LineSink& notices,
                                          const Context& ctx) {
  UniqueFd file(::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    return Fail(Wrap("failed to open input file", SystemError("open " + inputFile, errno)));
  }
  struct stat st {};
  const bool mayWait = ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode);

  FileNamer namer(format == "png" ? ".png" : ".svg");
  const std::filesystem::path dir(outputDir);
  std::vector<batchJob> jobs;
  auto addLine = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view value = trimSpace(line);
    if (value.empty()) return;
    std::string owned(value);
    FileNamer::Name name = namer.NameFor(owned);
    std::string path = (dir / name.file).lexically_normal().string();
    if (name.renamed && notices) {
      const std::string note = "Value " + util::Quote(owned) +
                               " has the same file name as an earlier value; writing it to " +
                               path + "\n";
      notices(note);
    }
    jobs.push_back(batchJob{std::move(owned), std::move(path), size, std::move(name.file)});
  };
  auto tooLong = [&](int64_t lineNo) {
    return Wrap("error reading input file",
                Error("line " + std::to_string(lineNo) + " is longer than " +
                      std::to_string(kMaxLineBytes) + " bytes"));
  };

  // Lines are cut out of large reads; only a line that spans two reads is copied.
  std::string partial;
  int64_t lineNo = 1;
  auto cutLines = [&](std::string_view chunk) -> Status {
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        partial.append(chunk);
        if (partial.size() >= kMaxLineBytes) return Fail(tooLong(lineNo));
        break;
      }
      std::string_view line = chunk.substr(0, nl);
      if (!partial.empty()) {
        partial.append(line);
        line = partial;
      }
      // The line break counts towards the limit.
      if (line.size() + 1 > kMaxLineBytes) return Fail(tooLong(lineNo));
      addLine(line);
      partial.clear();
      ++lineNo;
      chunk.remove_prefix(nl + 1);
    }
    return {};
  };

  // The first bytes are held until it is clear whether they are a byte-order mark, which a
  // pipe may deliver in pieces.
  std::string head;
  bool headDone = false;
  auto finishHead = [&]() -> Status {
    headDone = true;
    std::string_view h = head;
    if (h.starts_with(kByteOrderMark)) h.remove_prefix(kByteOrderMark.size());
    return cutLines(h);
  };

  std::vector<char> buf(1 << 20);
  for (;;) {
    auto got = readSome(file.get(), mayWait, buf, ctx, inputFile);
    if (!got) return Fail(got.error());
    if (*got == 0) break;
    std::string_view chunk(buf.data(), *got);
    if (!headDone) {
      const size_t take = std::min(chunk.size(), kByteOrderMark.size() - head.size());
      head.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      if (head.size() < kByteOrderMark.size()) continue;
      if (auto st = finishHead(); !st) return Fail(st.error());
    }
    if (auto st = cutLines(chunk); !st) return Fail(st.error());
  }
  if (!headDone) {
    if (auto st = finishHead(); !st) return Fail(st.error());
  }
  if (!partial.empty()) addLine(partial);
  return jobs;
}

}  // namespace quiltmark::cli
