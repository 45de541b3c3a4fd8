#pragma once
// Many written files made durable without a flush per file, for the workers of a batch.
//
// One Flusher flushes the file system, one flush after another on a thread of its own, for as
// long as a writer waits for one. A writer asks it for a ticket once it has done something that
// must become durable; the flush of that number starts after the request, so it covers it.
// Each worker's DurableFiles writes a file without a name, and names it once a flush has made
// its data durable; it reports the file once a later flush has made its name durable. So no file
// is named before its data is durable and none is reported before its name is, while workers
// keep making icons and every flush covers whatever all of them did meanwhile.
//
// Where there are processors to spare, the Flusher can name the files instead, on a thread of
// its own: the worker hands each file over once it is written and takes it back named, and
// goes on making icons meanwhile. Where every processor has a worker, that thread would only
// take turns with them, and they name their files themselves.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "quiltmark/errors.hpp"
#include "tool/files/file_staging.hpp"

namespace quiltmark::cli {

// A file named (or that could not be), waiting until its name is durable to be reported.
struct NamedFile {
  size_t id;
  Status status;
  bool noMoreFiles;  // it failed in a way no later file could avoid (TakesNoMoreFiles)
  uint64_t bytes;
  uint64_t ticket;  // the flush that makes its name durable
};

// Names the file when the flush of its data worked, else abandons it; the ticket is left 0.
NamedFile NameIfDurable(int dirFd, size_t id, StagedFile& file, uint64_t bytes,
                        WriteStep<> dataFlushed);

// Where the Flusher hands one writer's files back, in the order the writer handed them over.
struct NamedFiles {
  std::mutex mu;
  std::condition_variable arrived;
  std::deque<NamedFile> files;
};

class Flusher {
 public:
  // Flushes the file system of the directory open as `dirFd` (it must outlive the flusher);
  // with `namesFiles`, also names the writers' files on a thread of its own.
  explicit Flusher(int dirFd, bool namesFiles = false);
  // Every writer that handed files over must have taken them back or withdrawn them first.
  ~Flusher();
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // The number of the first flush that covers everything done before this call.
  uint64_t Ticket();
  // Whether that flush has ended; never waits.
  bool Ended(uint64_t ticket) const;
  // Waits until that flush has ended and gives its outcome. Once a flush has failed, every
  // later one counts as failed too.
  WriteStep<> Wait(uint64_t ticket);

  // Whether writers hand their files over to be named.
  bool NamesFiles() const { return namesFiles_; }
  // Only where it names files: takes a file written into the directory open as `dirFd` (on
  // the file system the flusher flushes), names it once a flush has made its data durable
  // (or abandons it when that flush failed) and hands it back through `back`.
  void Hand(int dirFd, size_t id, StagedFile file, uint64_t bytes, NamedFiles& back);
  // Abandons the files handed over with `back` that are not named yet, and returns once none
  // of them is being named; nothing is handed back through it afterwards.
  void Withdraw(NamedFiles& back);
  // While a writer waits for files to come back, the flusher does not pause between flushes.
  void StartWaiting();
  void StopWaiting();

 private:
  struct Handed {
    int dirFd;
    size_t id;
    StagedFile file;
    uint64_t bytes;
    uint64_t ticket;  // the flush that makes its data durable
    NamedFiles* back;
  };

  // Ticket, with mu_ held; `raised` tells whether the flushing thread is to be woken for it.
  uint64_t ticketLocked(bool& raised);
  void flushAll();
  void nameAll();
  WriteStep<> outcomeLocked(uint64_t ticket) const;
  bool durableHandedLocked() const;
  // Names the files whose data a flush has made durable and hands them back; called with
  // `lock` held, which it lets go of while it names.
  void nameDurable(std::unique_lock<std::mutex>& lock);

  static constexpr std::chrono::milliseconds kPause{10};

  const int dirFd_;
  const bool namesFiles_;
  mutable std::mutex mu_;
  std::condition_variable wanted_;   // a flush is wanted, or stop
  std::condition_variable ended_;    // a flush has ended, or a round of naming
  std::condition_variable durable_;  // a flush has ended, for the naming thread, or stop
  uint64_t requested_ = 0;           // the highest ticket handed out
  uint64_t started_ = 0;
  uint64_t ended_count_ = 0;
  uint64_t failedFrom_ = 0;  // the first flush that failed (0: none)
  int waiting_ = 0;          // writers blocked in Wait or waiting for files to come back
  std::chrono::steady_clock::time_point lastEnd_{};
  std::optional<WriteFailure> failure_;  // what the first failed flush said
  std::deque<Handed> handed_;            // in the order handed over
  std::vector<Handed> beingNamed_;       // the files being named now
  bool stop_ = false;
  // Last: they start when everything above is ready.
  std::thread flushing_;
  std::thread naming_;  // only with namesFiles
};

// One worker's files, written into one directory and made durable through a shared Flusher.
// Used by one thread; each thread has its own.
class DurableFiles {
 public:
  // The outcome of one Write, by its id, exactly once: at once when the file could not even be
  // written, otherwise once its name is durable (on the thread that calls Write or Finish).
  // `noMoreFiles` tells a failure that shows the directory takes no more files
  // (TakesNoMoreFiles); `bytes` is the size of the file.
  using Done = std::function<void(size_t id, Status, bool noMoreFiles, uint64_t bytes)>;

  // At most `maxOpen` files are held open waiting for their data to be durable; Write waits
  // for a flush beyond that.
  DurableFiles(int dirFd, Flusher& flusher, size_t maxOpen, Done done, mode_t mode = 0644);
  // Drops the files not yet named, without reporting them; files already named stay.
  ~DurableFiles();
  DurableFiles(const DurableFiles&) = delete;
  DurableFiles& operator=(const DurableFiles&) = delete;

  // Writes `data` as the file `name` (one path element) of the directory, replacing a file
  // there as NameFile does; refuses a name that is a symbolic link or a directory.
  void Write(size_t id, std::string_view name, std::span<const uint8_t> data);
  // Waits until every file written has been named and reported, in write order.
  void Finish();

 private:
  struct Written {
    size_t id;
    StagedFile file;
    uint64_t bytes;
    uint64_t ticket;  // the flush that makes its data durable
  };
  // Names the files whose data is durable (or takes them back from the flusher) and reports
  // those whose names are; waits for flushes when `wait` (until nothing is left) or while too
  // many files are open.
  void advance(bool wait);
  // Names the files of written_ whose data is durable.
  void nameDurable();

  const int dirFd_;
  Flusher& flusher_;
  const size_t maxOpen_;
  const Done done_;
  const mode_t mode_;
  std::deque<Written> written_;  // waiting for their data to be durable, to be named here
  NamedFiles back_;              // filled by the flusher, when it names the files
  size_t withFlusher_ = 0;       // handed to the flusher and not back yet
  std::deque<NamedFile> named_;  // named, waiting for their names to be durable
};

}  // namespace quiltmark::cli
