#pragma once
// The standard-library versions of the generator's three hand-written pieces, for the baseline
// benchmarks in bench_sync.cpp: a least-recently-used cache from std::list and
// std::unordered_map, and a duplicate-call suppressor from std::mutex, std::unordered_map and
// std::condition_variable. Both keep the contracts of engine/lru_cache.hpp and
// engine/singleflight.hpp that the generator uses (the lock they run under is the caller's).
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quiltmark::bench {

// Hashes std::string and std::string_view alike, so that look-ups take a view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Gets may run concurrently (under the caller's shared lock): the look-up only reads the map,
// and the move to the front of the list takes a mutex of its own. Adds need the cache to
// themselves.
template <class V>
class StdLRUCache {
 public:
  explicit StdLRUCache(size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }

  std::optional<V> Get(std::string_view key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    std::lock_guard lock(orderMu_);
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // The value that leaves the cache, replaced or dropped, is handed back.
  std::optional<V> Add(std::string_view key, V value) {
    if (const auto it = index_.find(key); it != index_.end()) {
      std::optional<V> old(std::move(it->second->value));
      it->second->value = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return old;
    }
    std::optional<V> evicted;
    if (order_.size() == capacity_) {
      index_.erase(index_.find(std::string_view(order_.back().key)));
      evicted.emplace(std::move(order_.back().value));
      order_.pop_back();
    }
    order_.push_front(Node{std::string(key), std::move(value)});
    index_.emplace(order_.front().key, order_.begin());
    return evicted;
  }

 private:
  struct Node {
    std::string key;
    V value;
  };
  const size_t capacity_;
  std::list<Node> order_;  // most recently used first
  std::unordered_map<std::string, typename std::list<Node>::iterator, TextHash, std::equal_to<>>
      index_;
  std::mutex orderMu_;
};

// The first caller of a key runs the work; callers of the same key meanwhile wait for it and
// get the same result.
template <class T>
class StdSingleFlight {
 public:
  template <class F>
  T Do(std::string_view key, F&& work) {
    std::unique_lock lock(mu_);
    if (const auto it = calls_.find(key); it != calls_.end()) {
      const std::shared_ptr<Call> running = it->second;
      lock.unlock();
      std::unique_lock wait(running->mu);
      running->cv.wait(wait, [&] { return running->result.has_value(); });
      return *running->result;
    }
    const auto call = std::make_shared<Call>();
    calls_.emplace(std::string(key), call);
    lock.unlock();

    T result = std::forward<F>(work)();

    lock.lock();
    calls_.erase(calls_.find(key));  // by key: other calls may have rehashed the map meanwhile
    lock.unlock();
    {
      std::lock_guard publish(call->mu);
      call->result.emplace(result);
    }
    call->cv.notify_all();
    return result;
  }

 private:
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> result;
  };
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Call>, TextHash, std::equal_to<>> calls_;
};

}  // namespace quiltmark::bench
