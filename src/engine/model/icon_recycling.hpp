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

// The finished icon, shared; its storage comes back to a thread once the last holder drops it.
inline IconPtr ShareRecycledIcon(RecycledIcon icon) {
  return IconPtr(icon.release(), IconRecycler{});
}

}  // namespace quiltmark::engine
