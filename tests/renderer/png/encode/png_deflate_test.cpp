// Our deflate encoder path by path, each with a small input that shows the fault it guards
// against; zlib's inflate is the judge of every stream.
#include "renderer/png/encode/png_deflate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "renderer/png/encode/png_huffman.hpp"
#include "renderer/png/png_test_support.hpp"
#include "renderer/png/raster/png_raster.hpp"

namespace quiltmark::renderer {
namespace {

struct Compressed {
  std::vector<uint8_t> stream;
  testing::Inflated inflated;
};

// Scanlines are only a shape of the input: rows of `stride` bytes with pixels of `bpp`.
Compressed compress(const std::vector<uint8_t>& data, size_t stride, size_t bpp) {
  Compressed c;
  DeflateScanlines(data.data(), data.size(), stride, bpp, c.stream);
  c.inflated = testing::Inflate(c.stream, data.size());
  EXPECT_TRUE(c.inflated.ok) << c.inflated.error;
  EXPECT_EQ(c.inflated.bytes, data);
  return c;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(PNGDeflateTest, EachBlockKindWhereItIsSmallest) {
  // Noise does not compress: stored, a block for each 32,768 literals.
  Compressed noise = compress(randomBytes(150000, 1), 1001, 4);
  EXPECT_EQ(noise.inflated.blockKinds, std::vector<int>(5, 0));
  EXPECT_LT(noise.stream.size(), 150000u + 50);
  // A few bytes: the fixed code, since a tree of its own costs more than the data.
  Compressed tiny = compress({0, 10, 20, 30, 40, 50, 60}, 7, 3);
  EXPECT_EQ(tiny.inflated.blockKinds, (std::vector<int>{1}));
  // An icon's rows: a tree of their own.
  PNGRenderer r(48);
  testing::DrawIconLike(r, 48, testing::Background::Opaque, 0);
  std::vector<uint8_t> img(48 * 48 * 4);
  renderWithStreaming(r.Shapes(), r.BackgroundColor(), 48, img.data());
  Compressed icon = compress(testing::UnfilteredScanlines(img, 48), 48 * 3 + 1, 3);
  EXPECT_EQ(icon.inflated.blockKinds, (std::vector<int>{2}));
  EXPECT_LT(icon.stream.size(), 48u * 48 * 3 / 10);
  // Nothing at all is still one final block.
  Compressed empty = compress({}, 1, 1);
  EXPECT_EQ(empty.inflated.blockKinds.size(), 1u);
}

TEST(PNGDeflateTest, LongInputsSplitIntoBlocksOfTheirOwnKind) {
  // Noise between stretches of text-like repeats: more symbols than one block holds, and blocks
  // of different kinds one after the other.
  std::vector<uint8_t> data;
  std::mt19937 rng(2);
  for (int part = 0; part < 6; ++part) {
    const std::vector<uint8_t> noise = randomBytes(100000, part);
    data.insert(data.end(), noise.begin(), noise.end());
    for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>("abcab"[rng() % 5]));
  }
  Compressed c = compress(data, 4097, 4);
  EXPECT_GE(c.inflated.blockKinds.size(), 6u);
  EXPECT_NE(std::find(c.inflated.blockKinds.begin(), c.inflated.blockKinds.end(), 0),
            c.inflated.blockKinds.end());
  EXPECT_NE(std::find(c.inflated.blockKinds.begin(), c.inflated.blockKinds.end(), 2),
            c.inflated.blockKinds.end());
}

TEST(PNGDeflateTest, RowsCopyTheRowsAboveAcrossTheirFilterBytes) {
  // Rows of noise in three patterns, each row twice: every row after the first three is
  // copied from the row above or from six rows up, filter byte and all, each copy running from
  // one row into the next.
  const size_t stride = 1 + 3 * 50;
  std::vector<uint8_t> data;
  for (int row = 0; row < 30; ++row) {
    const std::vector<uint8_t> noise = randomBytes(stride - 1, row / 2 % 3);
    data.push_back(0);
    data.insert(data.end(), noise.begin(), noise.end());
  }
  Compressed c = compress(data, stride, 3);
  EXPECT_LT(c.stream.size(), 3 * stride + 100);
}

TEST(PNGDeflateTest, RunsAroundTheLongestCopy) {
  // Runs of one byte of each length near 258, the longest copy deflate has, and of two pixels
  // alternating; a copy longer than 258 would not inflate.
  for (size_t run : {3, 4, 257, 258, 259, 260, 261, 515, 516, 517, 518, 1000}) {
    std::vector<uint8_t> data = {0};
    data.insert(data.end(), run, 7);
    data.push_back(9);
    for (size_t i = 0; i < run; ++i) data.push_back(i % 6 < 3 ? 1 : 2);
    data.push_back(3);
    Compressed c = compress(data, data.size(), 3);
    EXPECT_LT(c.stream.size(), 40u + run / 40) << "run " << run;
  }
}

TEST(PNGDeflateTest, CopiesReachExactlyTheWindow) {
  // A stretch of noise repeated exactly 32,768 bytes later can be copied; one byte further
  // back it cannot, and a copy from there would not inflate.
  for (size_t gap : {32768, 32769}) {
    std::vector<uint8_t> data = randomBytes(gap, 3);
    const std::vector<uint8_t> again(data.begin(), data.begin() + 3000);
    data.insert(data.end(), again.begin(), again.end());
    Compressed c = compress(data, data.size(), 4);
    if (gap == 32768) {
      EXPECT_LT(c.stream.size(), gap + 200);
    } else {
      EXPECT_GT(c.stream.size(), gap + 2900);
    }
  }
}

TEST(PNGDeflateTest, RowsWiderThanTheWindowAreNotCopiedFromAbove) {
  // Rows of 40,001 bytes: the same place one row up is out of reach, so identical noisy rows
  // must be stored rather than copied.
  const size_t stride = 40001;
  std::vector<uint8_t> row = randomBytes(stride, 4);
  row[0] = 0;
  std::vector<uint8_t> data;
  for (int i = 0; i < 3; ++i) data.insert(data.end(), row.begin(), row.end());
  Compressed c = compress(data, stride, 4);
  EXPECT_GT(c.stream.size(), data.size());
}

TEST(PNGDeflateTest, OneRowAndOneColumnPictures) {
  // Rows the window holds many of, and a row longer than the window: with no row above, or
  // with a row above one pixel wide, the copies come from the pixel before and the chains.
  for (size_t bpp : {3, 4}) {
    for (size_t width : {1, 2, 5000, 12000}) {
      for (size_t height : {1, 2, 3000}) {
        if (width * height > 3'000'000) continue;
        const size_t stride = 1 + width * bpp;
        std::vector<uint8_t> data(stride * height);
        std::mt19937 rng(uint32_t(width + height));
        for (size_t y = 0; y < height; ++y) {
          data[y * stride] = 0;
          for (size_t x = 0; x < width * bpp; ++x) {
            // Flat stretches, a slow gradient and some noise, depending on where.
            const size_t pixel = (y * width + x / bpp) % 997;
            data[y * stride + 1 + x] = pixel < 500   ? uint8_t(x % bpp * 40)
                                       : pixel < 900 ? uint8_t(pixel / 8 + x % bpp)
                                                     : uint8_t(rng());
          }
        }
        Compressed c = compress(data, stride, bpp);
        EXPECT_LT(c.stream.size(), data.size() / 2 + 64) << width << " x " << height;
      }
    }
  }
}

TEST(PNGDeflateTest, InputsWithOneSymbolOnly) {
  // Zeros are one literal and copies of one distance: a distance tree of a single used code,
  // which decoders take only when it is made complete.
  Compressed zeros = compress(std::vector<uint8_t>(20000, 0), 20000, 4);
  EXPECT_EQ(zeros.inflated.blockKinds, (std::vector<int>{2}));
  compress({0}, 1, 3);
  compress({0, 0, 0, 0}, 4, 3);
}

uint64_t kraftSum(const std::vector<uint8_t>& lengths, int maxBits) {
  uint64_t sum = 0;
  for (uint8_t l : lengths) sum += l != 0 ? uint64_t{1} << (maxBits - l) : 0;
  return sum;
}

uint64_t cost(const std::vector<uint32_t>& counts, const std::vector<uint8_t>& lengths) {
  uint64_t c = 0;
  for (size_t i = 0; i < counts.size(); ++i) c += uint64_t{counts[i]} * lengths[i];
  return c;
}

// The least cost of any prefix code of at most maxBits bits, by exhausting how many of the
// heaviest symbols end at each depth (heavier symbols never take longer codes).
uint64_t leastCost(std::vector<uint32_t> counts, int maxBits) {
  counts.erase(std::remove(counts.begin(), counts.end(), 0u), counts.end());
  std::sort(counts.rbegin(), counts.rend());
  const size_t n = counts.size();
  if (n < 2) return n;
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + counts[i];
  constexpr uint64_t kNone = ~uint64_t{0};
  // best[i][a]: least cost so far with i symbols placed and a free nodes at this depth.
  std::vector<std::vector<uint64_t>> best(n + 1, std::vector<uint64_t>(n + 1, kNone));
  best[0][std::min<size_t>(2, n)] = 0;
  for (int depth = 1; depth <= maxBits; ++depth) {
    std::vector<std::vector<uint64_t>> next(n + 1, std::vector<uint64_t>(n + 1, kNone));
    for (size_t i = 0; i < n; ++i) {
      for (size_t a = 1; a <= n; ++a) {
        if (best[i][a] == kNone) continue;
        for (size_t k = 0; k <= a && i + k <= n; ++k) {
          const uint64_t c = best[i][a] + depth * (prefix[i + k] - prefix[i]);
          const size_t freeBelow = std::min(2 * (a - k), n - i - k);
          if (i + k == n) {
            next[n][0] = std::min(next[n][0], c);
          } else if (freeBelow > 0) {
            next[i + k][freeBelow] = std::min(next[i + k][freeBelow], c);
          }
        }
      }
    }
    next[n][0] = std::min(next[n][0], best[n][0]);
    best = std::move(next);
  }
  return best[n][0];
}

TEST(PNGHuffmanTest, LengthsAreCompleteAndWithinTheLimit) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> counts(2 + rng() % 285);
    for (uint32_t& c : counts) c = rng() % 4 == 0 ? 0 : 1 + rng() % (round % 2 ? 100000 : 10);
    counts[0] = counts[1] = 1;
    std::vector<uint8_t> lengths(counts.size()), limited(counts.size());
    HuffmanLengths(counts, 15, lengths);
    HuffmanLengths(counts, 9, limited);
    EXPECT_EQ(kraftSum(lengths, 15), uint64_t{1} << 15) << round;
    EXPECT_EQ(kraftSum(limited, 9), uint64_t{1} << 9) << round;
    for (size_t i = 0; i < counts.size(); ++i) {
      EXPECT_EQ(lengths[i] == 0, counts[i] == 0);
      EXPECT_EQ(limited[i] == 0, counts[i] == 0);
      EXPECT_LE(limited[i], 9);
    }
  }
}

TEST(PNGHuffmanTest, LengthsCostTheLeastTheLimitAllows) {
  // Fibonacci counts would take codes of up to n − 1 bits unlimited; random ones of few
  // symbols are checked against the exhaustive least cost too.
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> fib = {1, 1};
  while (fib.size() < 24) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  sets.push_back(fib);
  std::mt19937 rng(8);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint32_t> counts(2 + rng() % 20);
    for (uint32_t& c : counts) c = 1 + rng() % (round % 3 == 0 ? 3 : 5000);
    sets.push_back(counts);
  }
  for (const auto& counts : sets) {
    for (int limit : {15, 7, 5}) {
      if ((size_t{1} << limit) < counts.size()) continue;
      std::vector<uint8_t> lengths(counts.size());
      HuffmanLengths(counts, limit, lengths);
      EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
      EXPECT_EQ(cost(counts, lengths), leastCost(counts, limit))
          << counts.size() << " symbols, limit " << limit;
    }
  }
}

TEST(PNGHuffmanTest, OneUsedSymbolTakesOneBit) {
  std::vector<uint8_t> lengths(5);
  HuffmanLengths(std::vector<uint32_t>{0, 0, 7, 0, 0}, 15, lengths);
  EXPECT_EQ(lengths, (std::vector<uint8_t>{0, 0, 1, 0, 0}));
}

TEST(PNGHuffmanTest, CanonicalCodesAreThoseOfTheDeflateFormat) {
  // The example of RFC 1951, section 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give the codes
  // 010, 011, 100, 101, 110, 00, 1110, 1111, here bit-reversed.
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  std::vector<uint16_t> codes(lengths.size());
  CanonicalCodes(lengths, codes);
  const std::vector<uint16_t> want = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
  EXPECT_EQ(codes, want);
}

}  // namespace
}  // namespace quiltmark::renderer
