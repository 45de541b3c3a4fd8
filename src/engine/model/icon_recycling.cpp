#include "engine/model/icon_recycling.hpp"

#include <array>
#include <cstddef>

namespace quiltmark::engine {
namespace {

// Enough for the icons one thread drops between two it makes; anything beyond is deleted.
constexpr size_t kKeptPerThread = 8;

class Store {
 public:
  Store() { state() = State::kAlive; }
  ~Store() {
    state() = State::kGone;
    for (size_t i = 0; i < count_; ++i) delete kept_[i];
  }

  Icon* take() { return count_ == 0 ? nullptr : kept_[--count_]; }
  bool keep(Icon* icon) {
    if (count_ == kept_.size()) return false;
    kept_[count_++] = icon;
    return true;
  }

  // Whether this thread's store exists. It is made by the first icon the thread builds, never
  // by a drop, so that a thread which only drops icons, or drops them while it exits (after its
  // thread-local objects are gone), simply deletes them. The flag itself is trivial and so
  // lives as long as the thread.
  enum class State { kNone, kAlive, kGone };
  static State& state() {
    thread_local State s = State::kNone;
    return s;
  }

 private:
  std::array<Icon*, kKeptPerThread> kept_{};
  size_t count_ = 0;
};

Store& store() {
  thread_local Store s;
  return s;
}

}  // namespace

void IconRecycler::operator()(const Icon* dropped) const noexcept {
  // The icon was made as a non-const object (NewRecycledIcon), and nobody holds it any more.
  Icon* icon = const_cast<Icon*>(dropped);
  if (Store::state() != Store::State::kAlive) {
    delete icon;
    return;
  }
  // What the icon refers to goes now; its own storage (the hash's text, the group list) stays.
  icon->Hash.clear();
  icon->Size = 0;
  icon->Config.reset();
  for (ShapeGroup& group : icon->Shapes) group.Shapes = {};
  if (!store().keep(icon)) delete icon;
}

RecycledIcon NewRecycledIcon() {
  if (Store::state() != Store::State::kGone) {
    if (Icon* kept = store().take()) return RecycledIcon(kept);
  }
  return RecycledIcon(new Icon());
}

}  // namespace quiltmark::engine
