#pragma once
// A small table of values by drawing key (engine::ShapeGroup::DrawingKey), for the work that
// a drawing determines completely: its shapes, and the text a writer makes of them. Icons of
// one size have only a few dozen drawings per kind of shape, so most groups find theirs here.
// Direct-mapped: a key that meets another in its slot replaces it. One table per thread and
// purpose; not shared. N of 256 or more gives every drawing of a grid a slot of its own.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quiltmark::engine {

template <class V, size_t N>
class DrawingMemo {
 public:
  // The value kept for key, or nullptr.
  const V* Find(uint64_t key) const {
    const Entry& e = entries_[slot(key)];
    return e.key == key ? &e.value : nullptr;
  }
  // The place for key's value, taken from whatever had it; the caller assigns the value.
  V& Keep(uint64_t key) {
    Entry& e = entries_[slot(key)];
    e.key = key;
    return e.value;
  }

 private:
  // The key's low bits name the drawing within its grid (see drawingKey in pipeline.cpp), so
  // that the drawings of one grid never push each other out.
  static size_t slot(uint64_t key) { return static_cast<size_t>(key >> 1) % N; }

  struct Entry {
    uint64_t key = 0;  // 0: empty, as no drawing has key 0
    V value;
  };
  std::array<Entry, N> entries_;
};

}  // namespace quiltmark::engine
