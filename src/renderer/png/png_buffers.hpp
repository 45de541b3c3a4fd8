#pragma once
// Byte buffers for the PNG renderer's work on one image (the pixels, the scanlines, the
// compressed stream), reused between images on any thread so that an image does not fault fresh
// pages in for each of them. A buffer that grew past kKeptBufferBytes is freed when given back,
// so the pool never holds the memory of a large image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pool.hpp"

namespace quiltmark::renderer {

inline constexpr size_t kKeptBufferBytes = size_t{1} << 20;

class PNGBuffer {
 public:
  PNGBuffer();
  ~PNGBuffer();
  PNGBuffer(const PNGBuffer&) = delete;
  PNGBuffer& operator=(const PNGBuffer&) = delete;

  std::vector<uint8_t>& operator*() const { return *lease_; }
  std::vector<uint8_t>* operator->() const { return &*lease_; }

 private:
  util::Pool<std::vector<uint8_t>>::Lease lease_;
};

}  // namespace quiltmark::renderer
