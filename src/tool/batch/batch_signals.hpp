#pragma once
// Turns SIGINT and SIGTERM into the cancellation of a context for as long as the object
// lives; afterwards the signals have their previous (normally the default) effect again.

#include <signal.h>

#include <thread>

#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::cli {

class SignalCancel {
 public:
  // Only one may exist at a time.
  static Result<std::unique_ptr<SignalCancel>> Start(Context ctx);
  ~SignalCancel();
  SignalCancel(const SignalCancel&) = delete;
  SignalCancel& operator=(const SignalCancel&) = delete;

 private:
  SignalCancel(Context ctx, int readFd, int writeFd);
  void watch();

  Context ctx_;
  int readFd_;
  int writeFd_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread watcher_;
};

}  // namespace quiltmark::cli
