/*
 * Lends byte vectors from one shared pool; the destructor body frees oversized storage before the
 * lease member is destroyed.
 */
#include "renderer/png/png_buffers.hpp"

#include <memory>

namespace quiltmark::renderer {
namespace {

util::Pool<std::vector<uint8_t>> pool;

}  // namespace

PNGBuffer::PNGBuffer() : lease_(pool) {}

PNGBuffer::~PNGBuffer() {
  if (lease_->capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(*lease_);
}

}  // namespace quiltmark::renderer
