#pragma once
// Storage for icon models, kept per thread from icons that nobody holds any more.
//
// A cache miss makes one icon and, once the cache is full, drops another: a hash text and a
// group list each time, of about the same sizes (the shapes are shared, see ShapeList). An
// icon whose last holder lets go is kept with that storage by the thread that let go, and the
// next icon made on that thread is built in it, so that a steady stream of misses takes
// nothing from the heap for them and gives nothing back. An icon is recycled only
// once no holder is left, which the shared pointer's count decides; nothing keeps a weak
// pointer to an icon.
#include <cstddef>
#include <memory>

#include "engine/model/icon.hpp"

namespace quiltmark::engine {

struct IconRecycler {
  // Keeps the icon's storage for this thread, or deletes it when this thread keeps enough.
  void operator()(const Icon* icon) const noexcept;
};

using RecycledIcon = std::unique_ptr<Icon, IconRecycler>;

// An icon to build: no hash, size 0, no settings. Its group list may hold the groups of a
// dropped icon (without their shapes), for the builder to write over or remove.
RecycledIcon NewRecycledIcon();

// The storage of shared counts, kept per thread as icons are: a block freed by the thread
// that drops an icon's last pointer is given to the next icon that thread shares. Blocks of
// another size than the first kept, and blocks beyond a few, go back to the heap.
void* TakeCountBlock(size_t bytes);
void GiveCountBlock(void* block, size_t bytes) noexcept;

template <class T>
struct CountAllocator {
  using value_type = T;
  CountAllocator() = default;
  template <class U>
  CountAllocator(const CountAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(size_t n) { return static_cast<T*>(TakeCountBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { GiveCountBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const CountAllocator<U>&) const noexcept {
    return true;
  }
};

// The finished icon, shared; its storage and that of its count come back to a thread once
// the last holder drops it.
inline IconPtr ShareRecycledIcon(RecycledIcon icon) {
  return IconPtr(icon.release(), IconRecycler{}, CountAllocator<Icon>{});
}

}  // namespace quiltmark::engine
