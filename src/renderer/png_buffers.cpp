/*
 * Lends a pooled byte vector for a PNGBuffer's lifetime, freeing storage grown past
 * kKeptBufferBytes before the lease ends.
 */
#include "renderer/png_buffers.hpp"

#include <memory>

namespace quiltmark::renderer {
namespace {

ScratchPool<std::vector<uint8_t>> pool([] { return std::make_unique<std::vector<uint8_t>>(); });

}  // namespace

PNGBuffer::PNGBuffer() : lease_(pool) {}

PNGBuffer::~PNGBuffer() {
  if (lease_->capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(*lease_);
}

}  // namespace quiltmark::renderer
