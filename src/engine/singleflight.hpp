#pragma once
// Merges concurrent calls for one key: the first caller runs the work, later callers of the
// same key wait for it, and all of them get the same result. A key is forgotten as soon as
// its work has finished, so the next call runs the work again.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quiltmark::engine {

template <class T>
class SingleFlight {
 public:
  // Runs work() unless a call for key is in flight, in which case it waits for that call.
  // If the work throws, every caller of that round sees the exception.
  template <class F>
  T Do(std::string_view key, F&& work) {
    const size_t h = std::hash<std::string_view>{}(key);
    Shard& shard = shards_[h % kShards];
    // Made before locking, so that the lock is never held across an allocation.
    auto fresh = std::make_shared<Call>();
    std::string ownKey(key);

    std::unique_lock lock(shard.mu);
    if (auto it = shard.calls.find(key); it != shard.calls.end()) {
      std::shared_ptr<Call> call = it->second;
      lock.unlock();
      std::unique_lock wait(call->mu);
      call->cv.wait(wait, [&] { return call->done; });
      if (call->failure) std::rethrow_exception(call->failure);
      return *call->result;
    }
    auto it = shard.calls.emplace(std::move(ownKey), fresh).first;
    lock.unlock();

    std::optional<T> result;
    std::exception_ptr failure;
    try {
      result.emplace(std::forward<F>(work)());
    } catch (...) {
      failure = std::current_exception();
    }

    // Forget the key before publishing: callers from now on start a new round, those that
    // already joined this one get its result.
    lock.lock();
    auto node = shard.calls.extract(it);
    lock.unlock();
    {
      std::lock_guard done(fresh->mu);
      fresh->result = result;
      fresh->failure = failure;
      fresh->done = true;
    }
    fresh->cv.notify_all();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

  // Keys whose work is running now.
  size_t InFlight() const {
    size_t n = 0;
    for (const Shard& shard : shards_) {
      std::lock_guard lock(shard.mu);
      n += shard.calls.size();
    }
    return n;
  }

 private:
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr failure;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Calls of different keys rarely share a lock: the keys are spread over shards.
  struct alignas(64) Shard {
    mutable std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<Call>, KeyHash, std::equal_to<>> calls;
  };
  static constexpr size_t kShards = 32;
  Shard shards_[kShards];
};

}  // namespace quiltmark::engine
