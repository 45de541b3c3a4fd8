#pragma once
// The band rasteriser of the PNG renderer. Internal to the renderer; exposed for the tests and
// the benchmarks.
#include <cstdint>
#include <vector>

#include "renderer/png/png.hpp"

namespace quiltmark::renderer {

// Samples per axis of a pixel's block that are averaged: offsets 1 to 7. Offset 0 is left out
// so that a shape ending exactly on a pixel boundary, whose boundary sample the triangle rule
// paints, does not bleed into the next pixel.
inline constexpr int kSamplesTaken = static_cast<int>(defaults::kPNGSupersampling) - 1;
inline constexpr int kSampleDivisor = kSamplesTaken * kSamplesTaken;

// (r·a/255, g·a/255, b·a/255, a), each rounded down.
RGBA premultiply(RGBA c);

// Paints every recorded shape over the background into `out`, finalSize × finalSize pixels of
// premultiplied RGBA, row after row, and clips the picture to rounded corners where the list
// has a clip command. The supersampled picture is never held: each band of supersampled rows is
// resolved into colour runs whose lengths are summed per pixel.
// `out` must hold finalSize² × 4 bytes; finalSize ≤ 0 paints nothing.
void renderWithStreaming(const std::vector<ShapeCommand>& shapes, RGBA bgColor, int64_t finalSize,
                         uint8_t* out);

// Nearest-neighbour resize of a square premultiplied RGBA image (top-left source pixel of each
// area; positions outside the source give transparent pixels).
std::vector<uint8_t> scaleImage(const std::vector<uint8_t>& src, int64_t srcSize, int64_t newSize);

}  // namespace quiltmark::renderer
