#pragma once
// The manifest of a batch: one JSON object per line for every job, in input order — the
// value, the file (its name in the output directory), the SHA-1 of the value, and the byte
// count of the file written, `"skipped": true` for a file that was there already, or the error
// text. Written to standard output for "-", as the lines become ready; any other file is
// written like an icon: under no name until it is whole and durable.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quiltmark/errors.hpp"
#include "tool/batch/batch_input.hpp"
#include "tool/batch/batch_pool.hpp"
#include "tool/files/file_staging.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {

class Manifest {
 public:
  // Fails with "failed to open manifest %q: %w".
  static Result<std::unique_ptr<Manifest>> Open(const std::string& path);
  ~Manifest();
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // Records how a job ended; safe from any thread.
  void Record(const batchJob& job, const JobOutcome& outcome);
  // Writes the lines of every job recorded (whose predecessors all were) and puts the file in
  // place. Fails with "failed to write manifest %q: %w".
  Status Finish();

  // The line of one job, without its line break.
  static std::string LineOf(const batchJob& job, const JobOutcome& outcome);

 private:
  explicit Manifest(std::string path) : path_(std::move(path)) {}
  void writeLocked(const std::string& text);

  std::string path_;
  UniqueFd dir_;     // the file's directory (not for standard output)
  StagedFile file_;  // written but not yet named
  std::mutex mu_;
  std::map<uint64_t, std::string> waiting_;  // lines that wait for an earlier job's
  uint64_t next_ = 0;                        // the index of the next line to write
  std::optional<Error> failed_;              // the first write that failed
};

}  // namespace quiltmark::cli
