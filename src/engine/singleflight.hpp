#pragma once
// Merges concurrent calls for one key: the first caller runs the work, later callers of the
// same key wait for it, and all of them get the same result. A key is forgotten as soon as
// its work has finished, so the next call runs the work again.
#include <exception>
#include <future>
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
    std::unique_lock lock(mu_);
    if (auto it = calls_.find(std::string(key)); it != calls_.end()) {
      std::shared_future<T> pending = it->second;
      lock.unlock();
      return pending.get();
    }
    std::promise<T> promise;
    auto [it, inserted] = calls_.emplace(std::string(key), promise.get_future().share());
    lock.unlock();

    std::exception_ptr failure;
    std::optional<T> result;
    try {
      result.emplace(std::forward<F>(work)());
    } catch (...) {
      failure = std::current_exception();
    }

    lock.lock();
    calls_.erase(it);
    lock.unlock();
    if (failure) {
      promise.set_exception(failure);
      std::rethrow_exception(failure);
    }
    promise.set_value(*result);
    return std::move(*result);
  }

  // Keys whose work is running now.
  size_t InFlight() const {
    std::lock_guard lock(mu_);
    return calls_.size();
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_future<T>> calls_;
};

}  // namespace quiltmark::engine
