/*
 * Keeps each context as a node that owns a link to its parent. Every factory makes a fresh node,
 * so cancelling a child leaves its parent running, while an ask climbs from the node to the root
 * and meets each ancestor's flag, condition and deadline.
 */
#include "quiltmark/context.hpp"

#include <atomic>

namespace quiltmark {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::function<bool()> stopped;
  std::atomic<bool> canceled{false};

  std::optional<Error> Err() const {
    // The nearest node with a reason decides, and within one node a cancel is reported ahead of a
    // passed deadline.
    for (const State* s = this; s != nullptr; s = s->parent.get()) {
      if (s->canceled.load(std::memory_order_acquire)) return CanceledError();
      if (s->stopped && s->stopped()) return CanceledError();
      if (s->deadline && Clock::now() >= *s->deadline) return DeadlineExceededError();
    }
    return std::nullopt;
  }
};

Context Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  return Context(std::move(state));
}

Context Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  state->deadline = deadline;
  return Context(std::move(state));
}

Context Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  // A timeout of zero gives a deadline that the first ask already finds reached, since Err()
  // compares with >=.
  return WithDeadline(parent, Clock::now() + timeout);
}

Context Context::WithStopCondition(const Context& parent, std::function<bool()> stopped) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  state->stopped = std::move(stopped);
  return Context(std::move(state));
}

void Context::Cancel() const noexcept {
  if (state_) state_->canceled.store(true, std::memory_order_release);
}

std::optional<Error> Context::stateErr() const {
  // Needs a non-null state_, which the inline Err() has checked.
  return state_->Err();
}

Error CanceledError() {
  return Error("context canceled", ErrCanceled{});
}
Error DeadlineExceededError() {
  return Error("context deadline exceeded", ErrDeadlineExceeded{});
}

}  // namespace quiltmark
