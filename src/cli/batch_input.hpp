#pragma once
// Reading a batch input file into jobs: one trimmed value per line, blank lines skipped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

struct batchJob {
  std::string value;       // the trimmed input line
  std::string outputPath;  // output directory joined with the file name, cleaned
  int64_t size = 0;
  std::string fileName;  // the file's name in the output directory
};

// Longest accepted line, its line break included.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// Receives one whole message line (with its line break) at a time.
using LineSink = std::function<void(std::string_view)>;

// White space (ASCII and Unicode) removed from both ends.
std::string_view trimSpace(std::string_view text);

// The jobs of the file in line order. File names come from sanitizeFilename with ".png" for
// the format "png" and ".svg" otherwise; a value whose name another value already took is
// given its own (FileNamer), and one line to `notices` (if set) says which file it goes to.
// A UTF-8 byte-order mark at the start of the file is not part of the first value. Reading
// stops with "processing interrupted: ..." once `ctx` is cancelled, also while it waits for
// input that is slow to come (a pipe, a terminal).
Result<std::vector<batchJob>> prepareJobs(const std::string& inputFile,
                                          const std::string& outputDir, std::string_view format,
                                          int64_t size, const LineSink& notices = nullptr,
                                          const Context& ctx = Context::Background());

}  // namespace quiltmark::cli
