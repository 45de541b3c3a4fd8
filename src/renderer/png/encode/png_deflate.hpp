#pragma once
// The PNG encoder's compressor: a zlib stream of filtered scanlines, found by looking where a
// picture of flat shapes repeats itself. Internal to the renderer; exposed for the tests and
// the benchmarks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quiltmark::renderer {

// How far back the compressor copies from: deflate's window.
inline constexpr size_t kDeflateWindow = 32768;

// Appends to `out` the zlib stream (RFC 1950) of the `size` bytes at `data`: rows of `stride`
// bytes, each a filter byte and pixels of `bpp` bytes (bpp ≥ 1). Any bytes compress
// correctly; the search is shaped for pictures.
void DeflateScanlines(const uint8_t* data, size_t size, size_t stride, size_t bpp,
                      std::vector<uint8_t>& out);

}  // namespace quiltmark::renderer
