#pragma once
// A cancellation context: handed to a generation by its caller, asked by the engine whether
// the work may go on. It can be cancelled or given a deadline; a derived context also stops
// when its parent does. Copies share one state, so cancelling any copy cancels them all.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "quiltmark/errors.hpp"
#include "quiltmark/export.hpp"

namespace quiltmark {

class QUILTMARK_API Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The context that is never cancelled and has no deadline.
  static Context Background() { return Context(); }
  static Context WithCancel(const Context& parent = Background());
  static Context WithDeadline(const Context& parent, Clock::time_point deadline);
  static Context WithTimeout(const Context& parent, Clock::duration timeout);
  // Reports "context canceled" from the first ask on which `stopped` returns true; for
  // callers whose stop condition lives elsewhere. `stopped` must be safe to call from any thread.
  static Context WithStopCondition(const Context& parent, std::function<bool()> stopped);

  Context() = default;

  // Cancels this context and every context derived from it. Does nothing on Background().
  void Cancel() const noexcept;

  // No value while the work may go on; otherwise why it must stop: "context canceled"
  // (kind ErrCanceled) or "context deadline exceeded" (kind ErrDeadlineExceeded).
  std::optional<Error> Err() const {
    // Inline for the context that can never stop, which is asked many times per icon.
    if (!state_) return std::nullopt;
    return stateErr();
  }

  bool Done() const { return Err().has_value(); }

 private:
  struct State;
  std::optional<Error> stateErr() const;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

QUILTMARK_API Error CanceledError();
QUILTMARK_API Error DeadlineExceededError();

}  // namespace quiltmark
