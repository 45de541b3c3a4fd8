#pragma once
// A process-wide pool of scratch objects, safe for concurrent use. It hands out a free object
// or makes a new one, takes objects back for reuse, and keeps only a bounded number of them.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quiltmark::renderer {

template <class T>
class ScratchPool {
 public:
  explicit ScratchPool(std::function<std::unique_ptr<T>()> make, std::size_t maxFree = 64)
      : make_(std::move(make)), maxFree_(maxFree) {}

  std::unique_ptr<T> Get() {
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
    std::lock_guard lock(mu_);
    if (free_.size() < maxFree_) free_.push_back(std::move(obj));
  }

  // Returns the object to the pool when the holder leaves scope, on every way out.
  class Lease {
   public:
    Lease(ScratchPool& pool) : pool_(&pool), obj_(pool.Get()) {}
    ~Lease() {
      if (obj_) pool_->Put(std::move(obj_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() const { return *obj_; }
    T* operator->() const { return obj_.get(); }

   private:
    ScratchPool* pool_;
    std::unique_ptr<T> obj_;
  };

 private:
  std::function<std::unique_ptr<T>()> make_;
  std::size_t maxFree_;
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace quiltmark::renderer
