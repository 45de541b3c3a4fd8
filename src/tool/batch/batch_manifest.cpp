/*
 * Writes one JSON line per job in the order of the job indexes, though jobs may end in any order.
 * Record formats a line before taking the lock, then writes it or parks it in waiting_ until the
 * lines before it have come. The first write error stays in failed_ until Finish, called after the
 * last Record, returns it. A staged file gets its name only in Finish; otherwise the destructor
 * abandons it.
 */
#include "tool/batch/batch_manifest.hpp"

#include <fcntl.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "base/quote.hpp"
#include "tool/files/syserr.hpp"

namespace quiltmark::cli {

Result<std::unique_ptr<Manifest>> Manifest::Open(const std::string& path) {
  std::unique_ptr<Manifest> m(new Manifest(path));
  // While lines are recorded, an unset dir_ stands for standard output.
  if (path == "-") return m;
  const auto fail = [&](Error cause) {
    return Fail(Wrap("failed to open manifest " + util::Quote(path), std::move(cause)));
  };
  const auto slash = path.rfind('/');
  // "out/m" gives "out" and "m", "/m" gives "/" and "m", and a bare "m" gives "." and "m".
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  m->dir_ = UniqueFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!m->dir_) return fail(SystemError("open " + dir, errno));
  auto staged = StageFile(m->dir_.get(), name, {}, 0644);
  if (!staged) return fail(std::move(staged.error().error));
  m->file_ = std::move(*staged);
  return m;
}

Manifest::~Manifest() {
  if (dir_) AbandonFile(dir_.get(), file_);
}

std::string Manifest::LineOf(const batchJob& job, const JobOutcome& outcome) {
  nlohmann::ordered_json line;
  line["value"] = job.value;
  line["file"] = job.fileName;
  line["sha1"] = util::ComputeHash(job.value);
  if (!outcome.status) {
    line["error"] = outcome.status.error().Message();
  } else if (outcome.skipped) {
    line["skipped"] = true;
  } else {
    line["bytes"] = outcome.bytes;
  }
  // A value that is not UTF-8 is shown with replacement characters; its SHA-1 names it exactly.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Manifest::writeLocked(const std::string& text) {
  // After a failed write no further line is written, so none follows a gap.
  if (failed_) return;
  if (!dir_) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      failed_ = SystemError("write", errno);
    }
    return;
  }
  const auto bytes =
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (auto st = AppendToFile(file_, bytes); !st) failed_ = st.error().error;
}

void Manifest::Record(const batchJob& job, const JobOutcome& outcome) {
  std::string line = LineOf(job, outcome) + "\n";
  std::lock_guard lock(mu_);
  if (job.index != next_) {
    waiting_.emplace(job.index, std::move(line));
    return;
  }
  std::string text = std::move(line);
  ++next_;
  // Lines that waited for this one follow it now.
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
       it = waiting_.erase(it)) {
    text += it->second;
    ++next_;
  }
  writeLocked(text);
}

Status Manifest::Finish() {
  std::lock_guard lock(mu_);
  const auto fail = [&](Error cause) {
    return Fail(Wrap("failed to write manifest " + util::Quote(path_), std::move(cause)));
  };
  // Jobs that were never taken leave no gap to wait for: what is recorded is written in order.
  std::string text;
  for (auto& [index, line] : waiting_) text += line;
  waiting_.clear();
  if (!text.empty()) writeLocked(text);
  if (!dir_) {
    // stdout is buffered, so a write error may show only at the flush; an earlier one is kept.
    if (std::fflush(stdout) != 0 && !failed_) failed_ = SystemError("write", errno);
    if (failed_) return fail(*failed_);
    return {};
  }
  if (failed_) return fail(*failed_);
  // The data is synced before the file is named, and the directory after. A failure returns with
  // dir_ still set, so the destructor abandons the file.
  if (auto st = SyncFileData(dir_.get(), file_); !st) return fail(st.error().error);
  if (auto st = NameFile(dir_.get(), file_); !st) return fail(st.error().error);
  if (auto st = SyncDirectory(dir_.get()); !st) return fail(st.error().error);
  // Keeps the destructor from abandoning the finished file.
  dir_.reset();
  return {};
}

}  // namespace quiltmark::cli
