#pragma once
// A fixed-capacity least-recently-used map from text keys to values.
//
// Threading contract: any number of Get calls may run at once; Add, Purge and Len need the
// cache to themselves (the generator holds its reader/writer lock shared around gets and
// exclusive around the rest). A get only reads the index, and the one thing it changes, the
// recency order, is guarded by a mutex of its own held for a list splice alone, so that
// concurrent hits on a shared cache barely wait for each other. (A spinning lock there lost to
// std::mutex when many threads hit at once: bench/bench_sync.cpp.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/text_hash.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

template <class V>
class LRUCache {
 public:
  // A key with its hash, so that a caller can hash once, before taking any lock, and use the
  // result for several operations. `text` must outlive the Key.
  struct Key {
    explicit Key(std::string_view t) : text(t), hash(HashText(t)) {}
    std::string_view text;
    size_t hash;
  };

  // Fails unless capacity is positive.
  static Result<std::unique_ptr<LRUCache>> New(int64_t capacity) {
    if (capacity <= 0) return Fail(Error("must provide a positive size"));
    return std::unique_ptr<LRUCache>(new LRUCache(static_cast<size_t>(capacity)));
  }

  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  // The value for key, made the most recently used; nothing if absent.
  std::optional<V> Get(const Key& key) {
    const uint32_t e = find(key.text, key.hash);
    if (e == kNone) return std::nullopt;
    {
      std::lock_guard lock(orderMu_);
      moveToFront(e);
    }
    return entries_[e].value;  // values change only under exclusive access
  }
  std::optional<V> Get(std::string_view key) { return Get(Key(key)); }

  // Stores key as the most recently used entry, replacing an entry of the same key and
  // dropping the least recently used one when the capacity would be exceeded. The value that
  // leaves the cache (replaced or dropped) is handed back, so that the caller can release it
  // after giving up its own locks: destroying an icon is not free. `hash` is Key(key).hash.
  // Once the cache is full an add allocates nothing: the oldest entry and its key text are
  // reused in place.
  std::optional<V> Add(std::string_view key, size_t hash, V value) {
    if (const uint32_t e = find(key, hash); e != kNone) {
      std::optional<V> old(std::move(entries_[e].value));
      entries_[e].value = std::move(value);
      moveToFront(e);
      return old;
    }
    if (entries_.size() < std::min(capacity_, kMaxEntries)) {
      const auto e = static_cast<uint32_t>(entries_.size());
      entries_.push_back(Entry{std::string(key), hash, std::move(value), kNone, kNone});
      if (2 * entries_.size() > index_.size()) rebuildIndex(2 * index_.size());
      insertCell(hash, e);
      pushFront(e);
      return std::nullopt;
    }
    const uint32_t e = tail_;
    Entry& oldest = entries_[e];
    eraseCell(cellOf(oldest.hash, e));
    unlink(e);
    std::optional<V> evicted(std::move(oldest.value));
    oldest.key.assign(key);  // keeps its storage: keys are mostly of one length
    oldest.hash = hash;
    oldest.value = std::move(value);
    insertCell(hash, e);
    pushFront(e);
    return evicted;
  }
  std::optional<V> Add(std::string_view key, V value) {
    return Add(key, Key(key).hash, std::move(value));
  }

  size_t Len() const { return entries_.size(); }
  size_t Capacity() const { return capacity_; }

  void Purge() {
    std::lock_guard lock(orderMu_);
    entries_.clear();
    std::fill(index_.begin(), index_.end(), Cell{});
    head_ = tail_ = kNone;
  }

 private:
  // Entries are numbered by their place in one array and linked in recency order by
  // number; the index is an open-addressing table of numbers. A look-up then reads one or
  // two table lines and the entry it finds, where node-based containers chase a pointer per
  // step, and every line a writer touches is one that the next thread must fetch again.
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kMaxEntries = kNone - 1;  // more would not fit in memory anyway

  // One cache line each (key header, hash, value and links fit in 64 bytes), so that a
  // writer touching an entry fetches one line, not two.
  struct alignas(64) Entry {
    std::string key;
    size_t hash;
    V value;
    uint32_t prev;  // towards the most recently used
    uint32_t next;  // towards the least recently used
  };
  struct Cell {
    uint32_t hash32 = 0;  // the low half of the entry's hash: home place and quick filter
    uint32_t entry = kNone;
  };

  // Both arrays grow with use, as the capacity may be far beyond what is ever stored.
  explicit LRUCache(size_t capacity) : capacity_(capacity), index_(kInitialCells) {}
  static constexpr size_t kInitialCells = 16;

  size_t mask() const { return index_.size() - 1; }

  uint32_t find(std::string_view key, size_t hash) const {
    const auto h32 = static_cast<uint32_t>(hash);
    for (size_t i = h32 & mask();; i = (i + 1) & mask()) {
      const Cell& c = index_[i];
      if (c.entry == kNone) return kNone;
      if (c.hash32 == h32) {
        const Entry& e = entries_[c.entry];
        if (e.hash == hash && e.key == key) return c.entry;
      }
    }
  }
  // The place of entry e, which is in the table.
  size_t cellOf(size_t hash, uint32_t e) const {
    size_t i = static_cast<uint32_t>(hash) & mask();
    while (index_[i].entry != e) i = (i + 1) & mask();
    return i;
  }
  void insertCell(size_t hash, uint32_t e) {
    const auto h32 = static_cast<uint32_t>(hash);
    size_t i = h32 & mask();
    while (index_[i].entry != kNone) i = (i + 1) & mask();
    index_[i] = Cell{h32, e};
  }
  // Empties place i and moves later cells of the same run back, so that no look-up that
  // passed through i stops short (no tombstones).
  void eraseCell(size_t i) {
    for (size_t j = (i + 1) & mask(); index_[j].entry != kNone; j = (j + 1) & mask()) {
      const size_t home = index_[j].hash32 & mask();
      // The cell at j may move to i unless its home lies cyclically within (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      index_[i] = index_[j];
      i = j;
    }
    index_[i] = Cell{};
  }
  void rebuildIndex(size_t cells) {
    index_.assign(cells, Cell{});
    for (size_t e = 0; e < entries_.size(); ++e) {
      insertCell(entries_[e].hash, static_cast<uint32_t>(e));
    }
  }

  void unlink(uint32_t e) {
    Entry& x = entries_[e];
    if (x.prev != kNone) {
      entries_[x.prev].next = x.next;
    } else {
      head_ = x.next;
    }
    if (x.next != kNone) {
      entries_[x.next].prev = x.prev;
    } else {
      tail_ = x.prev;
    }
  }
  void pushFront(uint32_t e) {
    Entry& x = entries_[e];
    x.prev = kNone;
    x.next = head_;
    if (head_ != kNone) entries_[head_].prev = e;
    head_ = e;
    if (tail_ == kNone) tail_ = e;
  }
  void moveToFront(uint32_t e) {
    if (head_ == e) return;
    unlink(e);
    pushFront(e);
  }

  // The entries and the index are only read by gets; the lock and the recency links are
  // written by every use, so the lock and the list ends live on a line of their own.
  const size_t capacity_;
  std::vector<Entry> entries_;
  std::vector<Cell> index_;
  alignas(64) std::mutex orderMu_;
  uint32_t head_ = kNone;  // most recently used
  uint32_t tail_ = kNone;  // least recently used
};

}  // namespace quiltmark::engine
