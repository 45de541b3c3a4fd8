#pragma once
// Merges concurrent calls for one key: the first caller runs the work, later callers of the
// same key wait for it, and all of them get the same result. A key is forgotten as soon as
// its work has finished, so the next call runs the work again.
//
// A call costs no allocation in the common case, where nobody joins it: the key is the
// caller's own text (it outlives the call), each shard keeps its few running calls in a
// vector that keeps its storage, and a thread reuses its call record until some other
// caller joins one, which then keeps that record for as long as it needs it.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/text_hash.hpp"

namespace quiltmark::engine {

template <class T>
class SingleFlight {
 public:
  SingleFlight() {
    for (Shard& shard : shards_) shard.calls.reserve(4);
  }
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // Runs work() unless a call for key is in flight, in which case it waits for that call.
  // If the work throws, every caller of that round sees the exception.
  template <class F>
  T Do(std::string_view key, F&& work) {
    return Do(key, HashText(key), std::forward<F>(work));
  }
  // The same, for a caller that has hashed the key already (hash = HashText(key)).
  template <class F>
  T Do(std::string_view key, size_t hash, F&& work) {
    Shard& shard = shards_[hash % kShards];
    // Taken out of the slot, so that work which itself calls Do gets a record of its own.
    std::shared_ptr<Call> own = std::move(spareCall());
    if (!own) own = std::make_shared<Call>();  // made before locking: no allocation under it

    std::unique_lock lock(shard.mu);
    for (const Entry& e : shard.calls) {
      if (e.hash == hash && e.key == key) {
        std::shared_ptr<Call> running = e.call->shared_from_this();
        ++running->waiters;  // counted under the shard lock, so the runner sees it
        lock.unlock();
        spareCall() = std::move(own);
        return running->wait();
      }
    }
    Call& call = *own;
    shard.calls.push_back(Entry{hash, key, &call});
    lock.unlock();

    std::optional<T> result;
    std::exception_ptr failure;
    try {
      result.emplace(std::forward<F>(work)());
    } catch (...) {
      failure = std::current_exception();
    }

    // Forget the key before publishing: callers from now on start a new round, those that
    // already joined this one get its result. Nobody can join after this point, so the
    // count read here is final.
    lock.lock();
    for (Entry& e : shard.calls) {
      if (e.call == &call) {
        e = shard.calls.back();
        shard.calls.pop_back();
        break;
      }
    }
    const bool joined = call.waiters > 0;
    lock.unlock();

    if (joined) {
      // The waiters keep the record alive; this thread takes a fresh one next time.
      own->publish(result, failure);
    } else {
      spareCall() = std::move(own);  // never shared: as good as new
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

 private:
  struct Call : std::enable_shared_from_this<Call> {
    int waiters = 0;  // changed under the shard lock while the call is registered
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr failure;

    void publish(const std::optional<T>& r, const std::exception_ptr& f) {
      {
        std::lock_guard lock(mu);
        result = r;
        failure = f;
        done = true;
      }
      cv.notify_all();
    }
    T wait() {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return done; });
      if (failure) std::rethrow_exception(failure);
      return *result;
    }
  };
  struct Entry {
    size_t hash;
    std::string_view key;  // the running caller's text, valid while it is registered
    Call* call;
  };
  // Calls of different keys rarely share a lock: the keys are spread over shards.
  struct alignas(64) Shard {
    mutable std::mutex mu;
    std::vector<Entry> calls;
  };

  // This thread's unused record, if it has one. A record is not tied to a suppressor, so one
  // slot per thread serves them all.
  static std::shared_ptr<Call>& spareCall() {
    thread_local std::shared_ptr<Call> spare;
    return spare;
  }

  static constexpr size_t kShards = 32;
  Shard shards_[kShards];
};

}  // namespace quiltmark::engine
