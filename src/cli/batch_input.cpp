#include "cli/batch_input.hpp"

#include <cerrno>
#include <filesystem>
#include <memory>

#include "cli/batch_names.hpp"
#include "cli/syserr.hpp"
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
                                          int64_t size, const LineSink& notices) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(inputFile.c_str(), "rb"));
  if (!file) {
    return Fail(Wrap("failed to open input file", SystemError("open " + inputFile, errno)));
  }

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
    jobs.push_back(batchJob{std::move(owned), std::move(path), size});
  };
  auto tooLong = [&](int64_t lineNo) {
    return Wrap("error reading input file",
                Error("line " + std::to_string(lineNo) + " is longer than " +
                      std::to_string(kMaxLineBytes) + " bytes"));
  };

  // Lines are cut out of large reads; only a line that spans two reads is copied.
  std::vector<char> buf(1 << 20);
  std::string partial;
  int64_t lineNo = 1;
  for (;;) {
    const size_t got = std::fread(buf.data(), 1, buf.size(), file.get());
    if (got == 0) {
      if (std::ferror(file.get())) {
        return Fail(Wrap("error reading input file", SystemError("read " + inputFile, errno)));
      }
      break;
    }
    std::string_view chunk(buf.data(), got);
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
  }
  if (!partial.empty()) addLine(partial);
  return jobs;
}

}  // namespace quiltmark::cli
