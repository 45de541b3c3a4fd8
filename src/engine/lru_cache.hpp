#pragma once
// A fixed-capacity least-recently-used map from text keys to values.
//
// Get counts as a use, so it reorders entries; an internal mutex guards that, which lets any
// number of threads call Get at once (the generator only holds a shared lock around gets).
// The mutex is held for a map look-up and a list splice only.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Stores key as the most recently used entry, replacing an entry of the same key and
  // dropping the least recently used one when the capacity would be exceeded.
  void Add(std::string key, V value) {
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    if (order_.size() >= capacity_) {
      index_.erase(std::string_view(order_.back().first));
      order_.pop_back();
    }
    order_.emplace_front(std::move(key), std::move(value));
    // The map's key views the string held by the list node, which never moves.
    index_.emplace(std::string_view(order_.front().first), order_.begin());
  }

  size_t Len() const {
    std::lock_guard lock(mu_);
    return order_.size();
  }
  size_t Capacity() const { return capacity_; }

  void Purge() {
    std::lock_guard lock(mu_);
    index_.clear();
    order_.clear();
  }

 private:
  explicit LRUCache(size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }

  using Entry = std::pair<std::string, V>;
  const size_t capacity_;
  mutable std::mutex mu_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

}  // namespace quiltmark::engine
