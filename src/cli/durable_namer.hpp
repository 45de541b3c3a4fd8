#pragma once
// Names many written files durably, on a thread of its own, for the workers of a batch: a
// worker writes a file (StageFile), hands it over and goes on making icons. In each round the
// namer makes the data of every file handed over since the last round durable, together with
// the names it gave in the last round, whose files it then reports, all with one flush of the
// file system; then it names the new files. So no file is named before its data is durable,
// and none is reported before its name is, while the flushes cost the workers nothing and
// each covers as many files as arrived meanwhile.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/file_staging.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

class DurableNamer {
 public:
  // The outcome of one file handed over, with the system's reason for a failure (or 0).
  using Done = std::function<void(Status, int errnum)>;

  // Names files in the directory open as `dirFd` (it must outlive the namer). At most
  // `maxWaiting` files (each holds a descriptor) wait to be named; Hand waits beyond that.
  DurableNamer(int dirFd, size_t maxWaiting);
  // Names and reports every file handed over, then stops.
  ~DurableNamer();
  DurableNamer(const DurableNamer&) = delete;
  DurableNamer& operator=(const DurableNamer&) = delete;

  // Hands over a file written into the directory; `done` is called exactly once, on the
  // namer's thread, once the file's name is durable or naming it failed.
  void Hand(StagedFile file, Done done);
  // Returns once every file handed over before the call has been reported.
  void Drain();

 private:
  struct Item {
    StagedFile file;
    Done done;
  };
  struct Named {
    Done done;
    Status status;
    int errnum;
  };
  void run();

  const int dirFd_;
  const size_t maxWaiting_;
  std::mutex mu_;
  std::condition_variable work_;     // something to do, or stop
  std::condition_variable room_;     // fewer than maxWaiting_ files wait
  std::condition_variable reports_;  // more files reported
  std::vector<Item> queue_;          // handed over, not yet taken by a round
  size_t waiting_ = 0;               // handed over, not yet named
  uint64_t handed_ = 0;
  uint64_t reported_ = 0;  // in the order handed over
  bool stop_ = false;
  std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace quiltmark::cli
