#include "tool/batch/batch_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quiltmark::cli {
namespace {

// The handler only writes one byte into a pipe (async-signal-safe); the watcher thread reads
// it and does the cancelling.
std::atomic<int> gSignalPipe{-1};
constexpr unsigned char kStop = 0;

extern "C" void onSignal(int sig) {
  const int saved = errno;
  const int fd = gSignalPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);  // a full pipe already holds a signal
  }
  errno = saved;
}

}  // namespace

Result<std::unique_ptr<SignalCancel>> SignalCancel::Start(Context ctx) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(Error(std::string("failed to watch signals: ") + std::strerror(errno)));
  }
  int expected = -1;
  if (!gSignalPipe.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return Fail(Error("failed to watch signals: already watched"));
  }
  std::unique_ptr<SignalCancel> watch(new SignalCancel(std::move(ctx), fds[0], fds[1]));

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // workers' reads and writes carry on through a signal
  ::sigaction(SIGINT, &sa, &watch->oldInt_);
  ::sigaction(SIGTERM, &sa, &watch->oldTerm_);
  watch->watcher_ = std::thread([w = watch.get()] { w->watch(); });
  return watch;
}

SignalCancel::SignalCancel(Context ctx, int readFd, int writeFd)
    : ctx_(std::move(ctx)), readFd_(readFd), writeFd_(writeFd) {}

SignalCancel::~SignalCancel() {
  ::sigaction(SIGINT, &oldInt_, nullptr);
  ::sigaction(SIGTERM, &oldTerm_, nullptr);
  gSignalPipe.store(-1);
  if (watcher_.joinable()) {
    const unsigned char stop = kStop;
    // Signal bytes still in the pipe are read (and cancel) before the watcher ends on this one.
    while (::write(writeFd_, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
      std::this_thread::yield();
    }
    watcher_.join();
  }
  ::close(readFd_);
  ::close(writeFd_);
}

void SignalCancel::watch() {
  pollfd p{readFd_, POLLIN, 0};
  for (;;) {
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    unsigned char buf[64];
    const ssize_t n = ::read(readFd_, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == kStop) return;
      ctx_.Cancel();
    }
  }
}

}  // namespace quiltmark::cli
