#pragma once
// A fixed-capacity least-recently-used map from text keys to values.
//
// Threading contract: any number of Get calls may run at once; Add, Purge and Len need the
// cache to themselves (the generator holds its reader/writer lock shared around gets and
// exclusive around the rest). A get only reads the index, and the one thing it changes, the
// recency order, is guarded by a small internal spin lock held for a list splice alone, so
// that concurrent hits on a shared cache barely wait for each other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/rwlock.hpp"
#include "quiltmark/errors.hpp"

namespace quiltmark::engine {

template <class V>
class LRUCache {
 public:
  // Fails unless capacity is positive.
  static Result<std::unique_ptr<LRUCache>> New(int64_t capacity) {
    if (capacity <= 0) return Fail(Error("must provide a positive size"));
    return std::unique_ptr<LRUCache>(new LRUCache(static_cast<size_t>(capacity)));
  }

  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  // The value for key, made the most recently used; nothing if absent.
  std::optional<V> Get(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    const auto node = it->second;
    {
      std::lock_guard lock(orderMu_);
      if (node != order_.begin()) order_.splice(order_.begin(), order_, node);
    }
    return node->second;  // values change only under exclusive access
  }

  // Stores key as the most recently used entry, replacing an entry of the same key and
  // dropping the least recently used one when the capacity would be exceeded. The value that
  // leaves the cache (replaced or dropped) is handed back, so that the caller can release it
  // after giving up its own locks: destroying an icon is not free.
  std::optional<V> Add(std::string key, V value) {
    std::lock_guard lock(orderMu_);
    if (auto it = index_.find(key); it != index_.end()) {
      std::optional<V> old(std::move(it->second->second));
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return old;
    }
    if (order_.size() < capacity_) {
      order_.emplace_front(std::move(key), std::move(value));
      // The index's key views the string held by the list node, which never moves.
      index_.emplace(std::string_view(order_.front().first), order_.begin());
      return std::nullopt;
    }
    // Full: the oldest node and its index entry are reused for the new entry, so that a
    // steady stream of misses allocates nothing here.
    auto last = std::prev(order_.end());
    auto handle = index_.extract(std::string_view(last->first));
    std::optional<V> evicted(std::move(last->second));
    last->first = std::move(key);
    last->second = std::move(value);
    order_.splice(order_.begin(), order_, last);
    handle.key() = std::string_view(last->first);
    index_.insert(std::move(handle));
    return evicted;
  }

  size_t Len() const { return index_.size(); }
  size_t Capacity() const { return capacity_; }

  void Purge() {
    std::lock_guard lock(orderMu_);
    index_.clear();
    order_.clear();
  }

 private:
  explicit LRUCache(size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }

  using Entry = std::pair<std::string, V>;
  using Node = typename std::list<Entry>::iterator;

  const size_t capacity_;
  SpinLock orderMu_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, Node> index_;
};

}  // namespace quiltmark::engine
