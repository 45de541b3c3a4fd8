// Our own deflate encoder for PNG image data, where zlib through libpng would do: kept because
// on icons it gives smaller streams than zlib level 9 with any filter, in a small part of the
// time of zlib or libdeflate at their smallest. Over the rendered user0 … user99 (user0 …
// user19 at 1024 px), zlib in the smallest of bench_png's filter and strategy choices (None at
// 64 and 200 px; at 1024 px libpng's pick of None, Sub or Up per row, zlib's default strategy),
// libdeflate on our own scanlines.
//
// Mean zlib stream, bytes; fixed by the code and the libraries' versions (zlib 1.2.13, libpng
// 1.6.39, libdeflate 1.14), not by the machine:
//
//                ours    zlib 9  libdeflate 12
//   64 px       523.7     525.5          476.3
//   200 px     1907.0    2006.6         1885.5
//   1024 px   15742.3   16918.8        16952.1
//
// Median time per icon, µs (ours and zlib's a whole file, libdeflate's the stream alone), on
// one core of a 2.6 GHz AMD EPYC; these drift with the machine:
//
//                ours    zlib 9  libdeflate 12
//   64 px          52       650          4,290
//   200 px        177     3,549         45,899
//   1024 px     1,156    51,977        409,450
//
// So ours is 13, 20 and 45 times faster than zlib, and 83, 260 and 354 times faster than
// libdeflate. At 64 px it beats zlib by 1.8 bytes only (0.3 %), and libdeflate 12 is smaller
// than ours at 64 and 200 px (by 9 % and 1 %), larger at 1024 px (by 7 %): we give up those
// bytes for the time. Re-measured by bench_png's BM_EncodeIconSet, from the build folder:
//   taskset -c 3 bench/bench_png --benchmark_filter=BM_EncodeIconSet
//     --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "renderer/png/encode/png_deflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/pool.hpp"
#include "renderer/png/encode/png_huffman.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quiltmark::renderer {
namespace {

constexpr size_t kWindow = kDeflateWindow;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kLitLenCodes = 286;
constexpr int kDistCodes = 30;
constexpr int kMaxBits = 15;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the lengths of the code-length code are sent, and their repeat codes'
// extra bits.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr std::array<uint8_t, 19> kCodeLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 2, 3, 7};

// Length 3…258 → its code 0…28 (symbol 257 + code).
constexpr std::array<uint8_t, 259> kLengthCode = [] {
  std::array<uint8_t, 259> t{};
  for (int c = 0; c < 28; ++c) {
    for (int l = kLengthBase[c]; l < kLengthBase[c + 1]; ++l) t[l] = static_cast<uint8_t>(c);
  }
  t[258] = 28;
  return t;
}();

// Distance → its code: distances up to 256 directly, longer ones by (d − 1) >> 7.
constexpr std::array<uint8_t, 512> kDistCode = [] {
  std::array<uint8_t, 512> t{};
  for (int c = 0; c < 30; ++c) {
    const int end = c == 29 ? 32769 : kDistBase[c + 1];
    for (int d = kDistBase[c]; d < end; ++d) {
      if (d <= 256) {
        t[d - 1] = static_cast<uint8_t>(c);
      } else {
        t[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(c);
      }
    }
  }
  return t;
}();

inline int distCode(size_t d) {
  return d <= 256 ? kDistCode[d - 1] : kDistCode[256 + ((d - 1) >> 7)];
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Bytes in common at a and b, up to max.
inline size_t commonLength(const uint8_t* a, const uint8_t* b, size_t max) {
  size_t l = 0;
#if defined(__SSE2__)
  while (l + 16 <= max) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + l));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + l));
    const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (same != 0xffff) return l + static_cast<size_t>(__builtin_ctz(~same));
    l += 16;
  }
#endif
  while (l + 8 <= max) {
    const uint64_t x = load64(a + l) ^ load64(b + l);
    if (x != 0) return l + static_cast<size_t>(__builtin_ctzll(x)) / 8;
    l += 8;
  }
  while (l < max && a[l] == b[l]) ++l;
  return l;
}

// One symbol of the parse: a literal byte (dist 0) or a copy of 3…258 bytes from 1…32,768
// bytes back.
struct Token {
  uint16_t litOrLength;
  uint16_t dist;
};

struct Match {
  size_t length = 0;
  size_t dist = 0;
};

// Code lengths of one tree with at least two codes, so that every decoder takes the tree.
template <size_t N>
void treeLengths(std::array<uint32_t, N> counts, std::array<uint8_t, N>& lengths) {
  size_t used = 0;
  for (uint32_t c : counts) used += c != 0 ? 1 : 0;
  for (size_t s = 0; used < 2; ++s) {
    if (counts[s] == 0) {
      counts[s] = 1;
      ++used;
    }
  }
  HuffmanLengths(counts, kMaxBits, lengths);
}

struct CodeLengthSymbol {
  uint8_t symbol, extra;
};

// Code lengths as deflate sends them: runs of zeros as 17 and 18, repeats of the previous
// length as 16.
size_t runLengthCode(const uint8_t* lens, size_t n, CodeLengthSymbol* out) {
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    const uint8_t v = lens[i];
    size_t run = 1;
    while (i + run < n && lens[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        const size_t r = std::min<size_t>(run, 138);
        out[k++] = {18, static_cast<uint8_t>(r - 11)};
        run -= r;
      }
      if (run >= 3) {
        out[k++] = {17, static_cast<uint8_t>(run - 3)};
        run = 0;
      }
    } else {
      out[k++] = {v, 0};
      --run;
      while (run >= 3) {
        const size_t r = std::min<size_t>(run, 6);
        out[k++] = {16, static_cast<uint8_t>(r - 3)};
        run -= r;
      }
    }
    for (; run > 0; --run) out[k++] = {v, 0};
  }
  return k;
}

struct FixedTrees {
  std::array<uint8_t, kLitLenCodes> litLen{};
  std::array<uint16_t, kLitLenCodes> litCode{};
  std::array<uint8_t, kDistCodes> distLen{};
  std::array<uint16_t, kDistCodes> distCode{};
  FixedTrees() {
    // Symbols 286 and 287 complete the fixed code but never occur, so they are left out.
    std::array<uint8_t, 288> all{};
    std::array<uint16_t, 288> allCodes{};
    for (int s = 0; s < 288; ++s) all[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    CanonicalCodes(all, allCodes);
    std::copy_n(all.begin(), kLitLenCodes, litLen.begin());
    std::copy_n(allCodes.begin(), kLitLenCodes, litCode.begin());
    std::array<uint8_t, 32> d{};
    std::array<uint16_t, 32> dCodes{};
    d.fill(5);
    CanonicalCodes(d, dCodes);
    std::copy_n(d.begin(), kDistCodes, distLen.begin());
    std::copy_n(dCodes.begin(), kDistCodes, distCode.begin());
  }
};
const FixedTrees kFixed;

// Collects the tokens of one block and writes it as the cheapest of the three block kinds.
class BlockWriter {
 public:
  static constexpr size_t kMaxTokens = size_t{1} << 15;

  BlockWriter(std::vector<uint8_t>& out, std::vector<Token>& tokens) : bits_(out), tokens_(tokens) {
    tokens_.clear();
    tokens_.reserve(kMaxTokens);
  }

  void Literal(uint8_t c) {
    tokens_.push_back({c, 0});
    ++lit_[c];
  }
  void Copy(size_t length, size_t dist) {
    tokens_.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(dist)});
    const int lc = kLengthCode[length];
    const int dc = distCode(dist);
    ++lit_[257 + lc];
    ++dist_[dc];
    extraBits_ += kLengthExtra[lc] + kDistExtra[dc];
  }
  bool Full() const { return tokens_.size() >= kMaxTokens; }

  // Writes the tokens so far as one block; they cover the rawSize bytes at raw.
  void Flush(const uint8_t* raw, size_t rawSize, bool last);
  void Finish() { bits_.Finish(); }

 private:
  void writeStored(const uint8_t* raw, size_t rawSize, bool last);
  void writeTokens(const uint8_t* litLen, const uint16_t* litCode, const uint8_t* distLen,
                   const uint16_t* distCodes);

  BitWriter bits_;
  std::vector<Token>& tokens_;
  std::array<uint32_t, kLitLenCodes> lit_{};
  std::array<uint32_t, kDistCodes> dist_{};
  uint64_t extraBits_ = 0;
};

void BlockWriter::Flush(const uint8_t* raw, size_t rawSize, bool last) {
  ++lit_[256];
  std::array<uint8_t, kLitLenCodes> litLens;
  std::array<uint8_t, kDistCodes> distLens;
  treeLengths(lit_, litLens);
  treeLengths(dist_, distLens);
  size_t hlit = kLitLenCodes;
  while (hlit > 257 && litLens[hlit - 1] == 0) --hlit;
  size_t hdist = kDistCodes;
  while (hdist > 1 && distLens[hdist - 1] == 0) --hdist;
  // Both trees' lengths form one sequence, whose runs may cross from one into the other.
  std::array<uint8_t, kLitLenCodes + kDistCodes> both;
  std::copy_n(litLens.begin(), hlit, both.begin());
  std::copy_n(distLens.begin(), hdist, both.begin() + static_cast<std::ptrdiff_t>(hlit));
  std::array<CodeLengthSymbol, kLitLenCodes + kDistCodes> rle;
  const size_t nrle = runLengthCode(both.data(), hlit + hdist, rle.data());
  std::array<uint32_t, 19> clCounts{};
  for (size_t i = 0; i < nrle; ++i) ++clCounts[rle[i].symbol];
  std::array<uint8_t, 19> clLens;
  HuffmanLengths(clCounts, 7, clLens);
  size_t hclen = 19;
  while (hclen > 4 && clLens[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * hclen + extraBits_;
  uint64_t fixedBits = 3 + extraBits_;
  for (size_t i = 0; i < nrle; ++i) {
    dynamicBits += clLens[rle[i].symbol] + kCodeLengthExtra[rle[i].symbol];
  }
  for (int s = 0; s < kLitLenCodes; ++s) {
    dynamicBits += uint64_t{lit_[s]} * litLens[s];
    fixedBits += uint64_t{lit_[s]} * kFixed.litLen[s];
  }
  for (int s = 0; s < kDistCodes; ++s) {
    dynamicBits += uint64_t{dist_[s]} * distLens[s];
    fixedBits += uint64_t{dist_[s]} * 5;
  }
  // Stored blocks hold at most 65,535 bytes each: 3 header bits, padding to a byte (at most
  // 7 bits, then 5 for each further block) and four length bytes apiece.
  const uint64_t storedBlocks = std::max<uint64_t>(1, (rawSize + 65534) / 65535);
  const uint64_t storedBits = storedBlocks * (3 + 32) + 7 + (storedBlocks - 1) * 5 + 8 * rawSize;

  if (storedBits < fixedBits && storedBits < dynamicBits) {
    writeStored(raw, rawSize, last);
  } else if (fixedBits <= dynamicBits) {
    bits_.Reserve(fixedBits);
    bits_.Put(last ? 3 : 2, 3);
    writeTokens(kFixed.litLen.data(), kFixed.litCode.data(), kFixed.distLen.data(),
                kFixed.distCode.data());
  } else {
    bits_.Reserve(dynamicBits);
    bits_.Put(last ? 5 : 4, 3);
    bits_.Put(hlit - 257, 5);
    bits_.Put(hdist - 1, 5);
    bits_.Put(hclen - 4, 4);
    for (size_t i = 0; i < hclen; ++i) bits_.Put(clLens[kCodeLengthOrder[i]], 3);
    std::array<uint16_t, 19> clCodes;
    CanonicalCodes(clLens, clCodes);
    for (size_t i = 0; i < nrle; ++i) {
      const int s = rle[i].symbol;
      bits_.Put(clCodes[s] | (uint64_t{rle[i].extra} << clLens[s]),
                clLens[s] + kCodeLengthExtra[s]);
    }
    std::array<uint16_t, kLitLenCodes> litCodes;
    std::array<uint16_t, kDistCodes> distCodes;
    CanonicalCodes(litLens, litCodes);
    CanonicalCodes(distLens, distCodes);
    writeTokens(litLens.data(), litCodes.data(), distLens.data(), distCodes.data());
  }
  tokens_.clear();
  lit_.fill(0);
  dist_.fill(0);
  extraBits_ = 0;
}

void BlockWriter::writeTokens(const uint8_t* litLen, const uint16_t* litCode,
                              const uint8_t* distLen, const uint16_t* distCodes) {
  for (const Token& t : tokens_) {
    if (t.dist == 0) {
      bits_.Put(litCode[t.litOrLength], litLen[t.litOrLength]);
      continue;
    }
    const int lc = kLengthCode[t.litOrLength];
    const int ls = 257 + lc;
    bits_.Put(litCode[ls] | (static_cast<uint64_t>(t.litOrLength - kLengthBase[lc]) << litLen[ls]),
              litLen[ls] + kLengthExtra[lc]);
    const int dc = distCode(t.dist);
    bits_.Put(distCodes[dc] | (static_cast<uint64_t>(t.dist - kDistBase[dc]) << distLen[dc]),
              distLen[dc] + kDistExtra[dc]);
  }
  bits_.Put(litCode[256], litLen[256]);
}

void BlockWriter::writeStored(const uint8_t* raw, size_t rawSize, bool last) {
  do {
    const size_t n = std::min<size_t>(rawSize, 65535);
    bits_.Reserve(3 + 7 + 32 + 8 * n);
    bits_.Put(last && n == rawSize ? 1 : 0, 3);
    bits_.AlignToByte();
    bits_.Put(n | ((n ^ 0xffff) << 16), 32);
    bits_.PutBytes(raw, n);
    raw += n;
    rawSize -= n;
  } while (rawSize > 0);
}

// The parse, greedy with a look one byte ahead for a longer match. Picture rows hold long runs
// of one pixel and repeat earlier rows, whole or in parts, so the matches worth finding are long
// and the search is built around where runs end.
//
// A break is a byte that differs from the byte one pixel further on. From any position, the
// bytes up to the next break b and one pixel beyond repeat with the pixel's period, so a copy
// longer than that must come from a source whose run ends at a break b' the same way: the same
// last pixel of the run and the same bytes after it. Breaks are kept in chains under that key
// (the tail chain), and a source is the position as far before b' as the position is before b.
// A second chain keyed on the run's pixel alone (the content chain) finds copies of a run that
// another run covers. Only breaks are indexed, so the work follows the edges in the picture
// rather than its bytes; the pixel before and the row above (straight or shifted by a pixel)
// are tried first at every position.
class Parser {
 public:
  // The chains' tables, at most a few hundred KiB whatever the image, kept between images.
  struct Tables {
    std::vector<int32_t> tailHead, contentHead;
    // Read only where a break was put, so never cleared.
    std::unique_ptr<int32_t[]> tailNext, contentNext;
    size_t ring = 0;
  };

  Parser(const uint8_t* data, size_t size, size_t stride, size_t bpp, Tables& t)
      : d_(data), n_(size), bpp_(bpp), pixelMask_(bpp >= 4 ? ~0u : (1u << (8 * bpp)) - 1) {
    while (hashBits_ < 15 && (size_t{1} << hashBits_) < size / 64) ++hashBits_;
    while (ring_ < kWindow && ring_ < size) ring_ *= 2;
    t.tailHead.assign(size_t{1} << hashBits_, -1);
    t.contentHead.assign(size_t{1} << hashBits_, -1);
    if (t.ring < ring_) {
      t.tailNext.reset(new int32_t[ring_]);
      t.contentNext.reset(new int32_t[ring_]);
      t.ring = ring_;
    }
    tailHead_ = t.tailHead.data();
    contentHead_ = t.contentHead.data();
    tailNext_ = t.tailNext.get();
    contentNext_ = t.contentNext.get();
    const size_t near[] = {bpp, stride - bpp, stride, stride + bpp};
    for (size_t d : near) {
      if (d > 0 && d <= kWindow) near_[nearCount_++] = d;
    }
    last_ = size > bpp ? size - bpp : 0;
    nextBreak_ = popBreak();
    nextKeys_ = keys(nextBreak_);
  }

  void Run(BlockWriter& w) {
    size_t p = 0, blockStart = 0;
    Match cur = best(0);
    while (p < n_) {
      if (w.Full()) {
        w.Flush(d_ + blockStart, p - blockStart, false);
        blockStart = p;
      }
      if (cur.length == 0) {
        w.Literal(d_[p]);
        cur = best(++p);
        continue;
      }
      if (cur.length < kLazyLimit && p + 1 < n_) {
        const Match next = best(p + 1);
        if (next.length > cur.length) {
          w.Literal(d_[p++]);
          cur = next;
          continue;
        }
      }
      w.Copy(cur.length, cur.dist);
      p += cur.length;
      cur = best(p);
    }
    w.Flush(d_ + blockStart, p - blockStart, true);
  }

 private:
  // Chain entries tried per position, and the match length from which the byte after it is
  // not looked at for a longer one. Measured on user0..user99 at 200 px: a tail depth of 48
  // makes files 1.9 % larger for 0.6 % fewer instructions, 128 changes nothing; the lazy look
  // takes 0.1 % off at 64 and 200 px for 1.6 % more instructions.
  static constexpr int kTailDepth = 96;
  static constexpr int kContentDepth = 16;
  static constexpr size_t kLazyLimit = 16;

  // Bytes after a break that its tail key covers.
  static constexpr size_t kTailBytes = 8;

  // The break after the last one taken; n when the bytes repeat to the end. Breaks are found
  // 64 bytes at a time as a bit mask and taken from it lowest first, so that neither long runs
  // nor dense edges cost a loop per break.
  size_t popBreak() {
    while (pending_ == 0) {
      maskBase_ += 64;
      if (maskBase_ >= last_) return n_;
      pending_ = breakMask(maskBase_, last_);
    }
    const size_t b = maskBase_ + static_cast<size_t>(__builtin_ctzll(pending_));
    pending_ &= pending_ - 1;
    return b;
  }

  // Bit i: whether from + i is a break, for the 64 positions from `from` (none at or past last).
  uint64_t breakMask(size_t from, size_t last) const {
    const uint8_t* a = d_ + from;
    uint64_t bits = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i < 64 && from + i + 16 <= last; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + bpp_));
      const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
      bits |= uint64_t{~same & 0xffffu} << i;
    }
#endif
    for (; i < 64 && from + i < last; ++i) bits |= uint64_t{a[i] != a[i + bpp_]} << i;
    return bits;
  }

  bool keyed(size_t b) const {
    return b + bpp_ + kTailBytes <= n_;
  }
  // The keys of break b: its run's last pixel alone (content), and with the bytes after it
  // (tail); none for a break too near the end to have them.
  struct Keys {
    uint32_t content, tail;
  };
  Keys keys(size_t b) const {
    if (!keyed(b)) return {};
    const uint64_t pixel = (load32(d_ + b) & pixelMask_) * 0x9E3779B97F4A7C15ull;
    uint64_t v = pixel ^ (load64(d_ + b + bpp_) * 0xC2B2AE3D27D4EB4Full);
    v ^= v >> 29;
    return {static_cast<uint32_t>(pixel >> (64 - hashBits_)),
            static_cast<uint32_t>((v * 0xBF58476D1CE4E5B9ull) >> (64 - hashBits_))};
  }

  // Puts every break before p into the chains.
  void advance(size_t p) {
    while (nextBreak_ < p) {
      const size_t b = nextBreak_;
      if (keyed(b)) {
        const size_t slot = b & (ring_ - 1);
        const Keys k = nextKeys_;
        tailNext_[slot] = tailHead_[k.tail];
        tailHead_[k.tail] = static_cast<int32_t>(b);
        contentNext_[slot] = contentHead_[k.content];
        contentHead_[k.content] = static_cast<int32_t>(b);
      }
      nextBreak_ = popBreak();
      nextKeys_ = keys(nextBreak_);
    }
  }

  // Takes the copy from dist back if it is longer than m; true once it reaches max.
  bool tryDist(size_t p, size_t dist, size_t max, Match& m) const {
    if (dist > p) return false;
    const uint8_t* here = d_ + p;
    // A longer copy must agree on the byte just past the best one first.
    if (here[m.length] != (here - dist)[m.length]) return false;
    const size_t l = commonLength(here, here - dist, max);
    if (l <= m.length) return false;
    m = {l, dist};
    return l == max;
  }

  // Tries the sources that a chain proposes: for each break b' on it, the position that lies
  // before b' as p lies before `end`. Chains hold breaks before p only, newest first, and a
  // ring slot is reused only for a break a window later, so every entry walked is genuine.
  bool walk(const int32_t* next, int32_t c, int depth, size_t p, size_t end, size_t max,
            Match& m) const {
    for (; c >= 0 && depth > 0; --depth) {
      const auto older = static_cast<size_t>(c);
      const size_t dist = end - older;
      if (dist > p || dist > kWindow) return false;
      if (tryDist(p, dist, max, m)) return true;
      c = next[older & (ring_ - 1)];
    }
    return false;
  }

  Match best(size_t p) {
    Match m;
    if (p + kMinMatch > n_) return m;
    const size_t max = std::min(kMaxMatch, n_ - p);
    advance(p);
    for (size_t i = 0; i < nearCount_; ++i) {
      if (tryDist(p, near_[i], max, m)) return m;
    }
    const size_t b = nextBreak_;
    if (keyed(b)) {
      const Keys k = nextKeys_;
      // A copy past the end of the run needs a source whose run ends the same way.
      if (b - p < max && walk(tailNext_, tailHead_[k.tail], kTailDepth, p, b, max, m)) return m;
      // A copy of the run alone needs a source run as long, or as long as a copy can be.
      const size_t end = std::min(b, p + max);
      if (walk(contentNext_, contentHead_[k.content], kContentDepth, p, end, max, m)) return m;
    }
    // Three bytes from far back cost more than three literals.
    if (m.length < kMinMatch || (m.length == kMinMatch && m.dist > 4096)) return {};
    return m;
  }

  const uint8_t* d_;
  size_t n_;
  size_t bpp_;
  uint32_t pixelMask_;
  int hashBits_ = 8;
  size_t ring_ = 256;
  std::array<size_t, 4> near_{};
  size_t nearCount_ = 0;
  int32_t *tailHead_, *contentHead_, *tailNext_, *contentNext_;
  size_t last_;                       // positions with a byte a pixel on
  size_t maskBase_ = size_t{0} - 64;  // the bytes that pending_ covers, 64 from here
  uint64_t pending_ = 0;              // the breaks there not taken yet
  size_t nextBreak_ = 0;
  Keys nextKeys_{};
};

struct Scratch {
  std::vector<Token> tokens;
  Parser::Tables tables;
};

util::Pool<Scratch> scratchPool;

}  // namespace

void DeflateScanlines(const uint8_t* data, size_t size, size_t stride, size_t bpp,
                      std::vector<uint8_t>& out) {
  // CMF 0x78: deflate with a 32 KiB window; FLG 0xDA: the best-compression level, and check
  // bits that make CMF·256 + FLG a multiple of 31.
  out.push_back(0x78);
  out.push_back(0xDA);
  {
    util::Pool<Scratch>::Lease scratch(scratchPool);
    BlockWriter w(out, scratch->tokens);
    Parser(data, size, stride, bpp, scratch->tables).Run(w);
    w.Finish();
  }
  const uint32_t adler = libdeflate_adler32(1, data, size);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(adler >> s));
}

}  // namespace quiltmark::renderer
