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
  // A key with its hash, so that a caller can hash once, before taking any lock, and use the
  // result for several operations. `text` must outlive the Key.
  struct Key {
    explicit Key(std::string_view t) : text(t), hash(std::hash<std::string_view>{}(t)) {}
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
    auto it = index_.find(IndexKey{key.text, key.hash});
    if (it == index_.end()) return std::nullopt;
    const Node node = it->second;
    {
      std::lock_guard lock(orderMu_);
      if (node != order_.begin()) order_.splice(order_.begin(), order_, node);
    }
    return node->value;  // values change only under exclusive access
  }
  std::optional<V> Get(std::string_view key) { return Get(Key(key)); }

  // Stores key as the most recently used entry, replacing an entry of the same key and
  // dropping the least recently used one when the capacity would be exceeded. The value that
  // leaves the cache (replaced or dropped) is handed back, so that the caller can release it
  // after giving up its own locks: destroying an icon is not free. `hash` is Key(key).hash.
  // Once the cache is full an add allocates nothing: the oldest entry's node, index slot and
  // key text are reused.
  std::optional<V> Add(std::string_view key, size_t hash, V value) {
    std::lock_guard lock(orderMu_);
    if (auto it = index_.find(IndexKey{key, hash}); it != index_.end()) {
      std::optional<V> old(std::move(it->second->value));
      it->second->value = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return old;
    }
    if (order_.size() < capacity_) {
      order_.push_front(Entry{std::string(key), hash, std::move(value)});
      // The index's key views the string held by the list node, which never moves.
      index_.emplace(IndexKey{order_.front().key, hash}, order_.begin());
      return std::nullopt;
    }
    // Full: the oldest node and its index entry are reused for the new entry. Its key text
    // is overwritten in place, which keeps its storage (keys are mostly of one length).
    const Node last = std::prev(order_.end());
    auto handle = index_.extract(IndexKey{last->key, last->hash});
    std::optional<V> evicted(std::move(last->value));
    last->key.assign(key);
    last->hash = hash;
    last->value = std::move(value);
    order_.splice(order_.begin(), order_, last);
    handle.key() = IndexKey{last->key, hash};
    index_.insert(std::move(handle));
    return evicted;
  }
  std::optional<V> Add(std::string_view key, V value) {
    return Add(key, Key(key).hash, std::move(value));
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

  struct Entry {
    std::string key;
    size_t hash;
    V value;
  };
  using Node = typename std::list<Entry>::iterator;
  struct IndexKey {
    std::string_view text;
    size_t hash;
    bool operator==(const IndexKey& o) const { return hash == o.hash && text == o.text; }
  };
  struct IndexHash {
    size_t operator()(const IndexKey& k) const { return k.hash; }
  };

  // The index is only read by gets; the lock and the list head are written by every use, so
  // they live on other cache lines.
  const size_t capacity_;
  std::unordered_map<IndexKey, Node, IndexHash> index_;
  alignas(64) SpinLock orderMu_;
  std::list<Entry> order_;  // most recently used first
};

}  // namespace quiltmark::engine
