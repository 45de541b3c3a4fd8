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
    for (size_t i = 0; i < blockCount_; ++i) ::operator delete(blocks_[i]);
  }

  Icon* take() { return count_ == 0 ? nullptr : kept_[--count_]; }
  bool keep(Icon* icon) {
    if (count_ == kept_.size()) return false;
    kept_[count_++] = icon;
    return true;
  }

  void* takeBlock(size_t bytes) {
    return blockCount_ != 0 && bytes == blockBytes_ ? blocks_[--blockCount_] : nullptr;
  }
  bool keepBlock(void* block, size_t bytes) {
    if (blockBytes_ == 0) blockBytes_ = bytes;
    if (bytes != blockBytes_ || blockCount_ == blocks_.size()) return false;
    blocks_[blockCount_++] = block;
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
  // Shared counts' blocks, all of blockBytes_ (0 until the first is kept).
  std::array<void*, kKeptPerThread> blocks_{};
  size_t blockCount_ = 0;
  size_t blockBytes_ = 0;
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

// As the icons: a thread whose store is gone, or was never made, uses the heap alone.
void* TakeCountBlock(size_t bytes) {
  if (Store::state() == Store::State::kAlive) {
    if (void* block = store().takeBlock(bytes)) return block;
  }
  return ::operator new(bytes);
}

void GiveCountBlock(void* block, size_t bytes) noexcept {
  if (Store::state() == Store::State::kAlive && store().keepBlock(block, bytes)) return;
  ::operator delete(block);
}

}  // namespace quiltmark::engine
