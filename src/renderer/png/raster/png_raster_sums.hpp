#pragma once
// The rasteriser's last stage: per-pixel sums of the counted samples of one band, to which
// every visible run of one colour adds in two steps, and their division into pixels.
// Internal to src/renderer/png/raster/png_raster.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "renderer/png/raster/png_raster.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// In an unnamed namespace, as each stage is a part of that one file: the compiler then
// treats its functions as that file's own and inlines them as it would there.
namespace quiltmark::renderer::raster {
namespace {

using defaults::kPNGSupersampling;
// A sample's pixel is found by a shift of 3 (addRun).
static_assert(kPNGSupersampling == 8);

// Per-pixel component sums of one band (R, G, B, A in four lanes), kept as differences along
// the row so that a run of one colour costs the same whatever its length. Every prefix sum is a
// true sum of at most 49 × 255 and every difference lies within ±49 × 255, so 16-bit lanes with
// wrapping arithmetic hold them exactly.
typedef uint16_t Acc __attribute__((vector_size(8)));

// Two neighbouring pixels' sums, which every run changes in pairs: where it enters a pixel and
// the next, and where it leaves one and the next.
typedef uint16_t AccPair __attribute__((vector_size(16)));

// What a run of one colour adds to the difference sums, by the number of its samples in the
// pixel: entering pixel p with k samples adds (k, 7 − k) times the colour at p and p + 1,
// leaving pixel p with k samples adds (k − 7, −k), and lying within pixel p alone with k
// samples adds (k, −k). Made once per colour, so that a run is two additions.
struct RunSteps {
  AccPair enter[kSamplesTaken + 1];
  AccPair leave[kSamplesTaken + 1];
  AccPair within[kSamplesTaken + 1];
};

inline AccPair pair(const Acc& a, const Acc& b) {
  AccPair p;
  std::memcpy(&p, &a, sizeof a);
  std::memcpy(reinterpret_cast<char*>(&p) + sizeof a, &b, sizeof b);
  return p;
}

RunSteps runSteps(const Acc& col) {
  RunSteps r;
  for (int k = 0; k <= kSamplesTaken; ++k) {
    auto times = [&](int n) { return Acc(col * static_cast<uint16_t>(n)); };
    r.enter[k] = pair(times(k), times(kSamplesTaken - k));
    r.leave[k] = pair(times(k - kSamplesTaken), times(-k));
    r.within[k] = pair(times(k), times(-k));
  }
  return r;
}

inline void addPair(Acc* diff, int64_t p, const AccPair& v) {
  AccPair d;
  std::memcpy(&d, diff + p, sizeof d);
  d += v;
  std::memcpy(diff + p, &d, sizeof d);
}

// ⌊v/49⌋ for every sum a pixel can have, as ((v · 2675) >> 16) >> 1.
constexpr uint32_t kDivMul = 2675;
static_assert([] {
  for (uint32_t v = 0; v <= kSampleDivisor * 255; ++v) {
    if (((v * kDivMul) >> 16) >> 1 != v / kSampleDivisor) return false;
  }
  return true;
}());

// A colour as the four lanes of a pixel sum, premultiplied.
Acc toAcc(RGBA c) {
  const RGBA p = premultiply(c);
  return Acc{p.R, p.G, p.B, p.A};
}

// Adds the counted samples of columns [a, b) of one row, all of one colour, to the pixel sums.
// Pixel p counts columns 8p+1 … 8p+7.
inline void addRun(Acc* diff, int64_t a, int64_t b, const RunSteps& col) {
  const int64_t pa = a >> 3;
  const int64_t pb = (b - 1) >> 3;
  if (pa == pb) {
    const int32_t n = static_cast<int32_t>(std::min(b, kPNGSupersampling * pa + kPNGSupersampling) -
                                           std::max(a, kPNGSupersampling * pa + 1));
    if (n <= 0) return;
    addPair(diff, pa, col.within[n]);
    return;
  }
  const int32_t nFirst = static_cast<int32_t>(kPNGSupersampling * pa + kPNGSupersampling -
                                              std::max(a, kPNGSupersampling * pa + 1));
  const int32_t nLast = static_cast<int32_t>(b - (kPNGSupersampling * pb + 1));
  addPair(diff, pa, col.enter[nFirst]);
  addPair(diff, pb, col.leave[nLast]);
}

// Turns the band's difference sums into finalSize pixels of `row` (each sum divided by the
// sample count) and clears them for the next band.
void downsampleRow(Acc* diff, int64_t finalSize, uint8_t* row) {
  int64_t x = 0;
#if defined(__SSE2__)
  // Two pixels per step: prefix sums within the register, then the division as a high multiply.
  __m128i carry = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(static_cast<int16_t>(kDivMul));
  for (; x + 2 <= finalSize; x += 2) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + x));
    d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
    const __m128i sum = _mm_add_epi16(d, carry);
    carry = _mm_unpackhi_epi64(sum, sum);
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(sum, mul), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4 * x), _mm_packus_epi16(q, q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + x), _mm_setzero_si128());
  }
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), carry);
  Acc sum{lanes[0], lanes[1], lanes[2], lanes[3]};
#else
  Acc sum{0, 0, 0, 0};
#endif
  for (; x < finalSize; ++x) {
    sum += diff[x];
    diff[x] = Acc{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      row[4 * x + k] = static_cast<uint8_t>(((sum[k] * kDivMul) >> 16) >> 1);
  }
  diff[finalSize] = Acc{0, 0, 0, 0};
}

}  // namespace
}  // namespace quiltmark::renderer::raster
