#pragma once
// A process-wide pool of reusable scratch objects, safe for concurrent use. Get hands out a free
// object or makes a new one, Put takes one back for reuse, keeping at most maxFree idle, and a
// Lease gives its object back on every way out. Objects come back as they were left: the user
// empties what it needs emptied.
//
// With kThreadSlot, each thread also keeps one idle object of its own, so that the common
// take/give-back pair on one thread touches no lock. The slot belongs to the type: a pool with
// a slot should be the only pool of its type.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quiltmark::util {

template <class T, bool kThreadSlot = false>
class Pool {
 public:
  using Maker = std::unique_ptr<T> (*)();

  explicit Pool(
      Maker make = [] { return std::make_unique<T>(); }, std::size_t maxFree = 64)
      : make_(make), maxFree_(maxFree) {}

  std::unique_ptr<T> Get() {
    if constexpr (kThreadSlot) {
      if (slot_) return std::move(slot_);
    }
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        auto obj = std::move(free_.back());
        free_.pop_back();
        return obj;
      }
    }
    return make_();
  }

  void Put(std::unique_ptr<T> obj) {
    if (!obj) return;
    if constexpr (kThreadSlot) {
      if (!slot_) {
        slot_ = std::move(obj);
        return;
      }
    }
    std::lock_guard lock(mu_);
    if (free_.size() < maxFree_) free_.push_back(std::move(obj));
  }

  class Lease {
   public:
    explicit Lease(Pool& pool) : pool_(&pool), obj_(pool.Get()) {}
    ~Lease() { pool_->Put(std::move(obj_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() const { return *obj_; }
    T* operator->() const { return obj_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<T> obj_;
  };

 private:
  static inline thread_local std::unique_ptr<T> slot_;

  Maker make_;
  std::size_t maxFree_;
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace quiltmark::util
