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
#include "renderer/png/encode/png_deflate_blocks.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quiltmark::renderer {
namespace {

using deflate::BlockWriter;
using deflate::Token;

constexpr size_t kWindow = kDeflateWindow;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;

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

struct Match {
  size_t length = 0;
  size_t dist = 0;
};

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
