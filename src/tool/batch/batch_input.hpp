#pragma once
// The values of a batch, read as a stream: one trimmed value per line of the input, blank
// lines skipped; and the jobs made from them, with their file names and the run's share of them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "tool/batch/batch_names.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {

struct batchJob {
  std::string value;     // the trimmed input line
  std::string fileName;  // the file's name in the output directory
  int64_t size = 0;
  uint64_t index = 0;   // the job's place among the run's jobs, from 0
  bool repeat = false;  // an earlier job had the same value, and so the same file
};

// Longest accepted line, its line break included.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// Receives one whole message line (with its line break) at a time.
using LineSink = std::function<void(std::string_view)>;

// The values of an input file, or of standard input for "-", one after another. A line ends at
// "\n" (a "\r" before it is dropped; the last line needs none) and holds at most kMaxLineBytes;
// a UTF-8 byte-order mark at the start of the input is not part of the first value.
class InputValues {
 public:
  // Fails with "failed to open input file: %w".
  static Result<InputValues> Open(const std::string& path);

  // Whether the input is a regular file named by its path, which can be opened and read
  // again (standard input is read once, whatever it is).
  bool Rereadable() const noexcept { return rereadable_; }

  // The next value, or none at the end. Fails with "error reading input file: %w" (a failed
  // read, a line over the limit) and, once `ctx` is cancelled, with "processing interrupted:
  // %w", also while it waits for input that is slow to come (a pipe, a terminal).
  Result<std::optional<std::string>> Next(const Context& ctx);

 private:
  InputValues(UniqueFd fd, std::string path, bool mayWait, bool rereadable);
  Status read(const Context& ctx);

  UniqueFd fd_;
  std::string path_;
  bool mayWait_ = false;
  bool rereadable_ = false;
  std::vector<char> buf_;
  std::string head_;  // the first bytes, until it is clear whether they are a mark
  bool headDone_ = false;
  std::string_view rest_;  // what is left of the last read to cut into lines
  std::string partial_;    // the start of a line that spans reads
  int64_t lineNo_ = 1;
  bool eof_ = false;
};

// Which share of the values a run makes: those whose shard (ShardOf) is `index` of `count`.
struct Shard {
  uint64_t index = 0;
  uint64_t count = 1;
};

// "K/N" with 0 <= K < N.
Result<Shard> ParseShard(std::string_view text);

// The shard, of `count`, of the values with this file-name stem. A stem is taken without the
// "-<hex digits>" endings that distinct names of colliding values get (FileNamer), so that
// every value whose file could be named after another's lands in the same shard.
uint64_t ShardOf(std::string_view stem, uint64_t count);

// The shard, of `count`, of a file named by hash (NameBy::Hash): the number its leading 16
// hexadecimal digits make, modulo `count`. Such names never collide, so each value goes its
// own way, and the shard of a file can be told from its name alone.
uint64_t ShardOfDigest(std::string_view digest, uint64_t count);

// Makes the run's jobs from the values in input order: the file name of each, ending in
// `extension` (FileNamer: named `by` the value or its hash; by value, a value whose name
// another value took first gets its own, and `notices`, when set, is told where it goes), and
// the run's share of them.
class JobMaker {
 public:
  JobMaker(std::string_view extension, std::string outputDir, int64_t size, Shard shard,
           LineSink notices, NameBy by = NameBy::Value);
  // The value's job, or none when it belongs to another shard.
  std::optional<batchJob> Make(std::string value);
  uint64_t Made() const noexcept { return made_; }

 private:
  FileNamer namer_;
  NameBy by_;
  std::string outputDir_;
  int64_t size_;
  Shard shard_;
  LineSink notices_;
  uint64_t made_ = 0;
};

}  // namespace quiltmark::cli
