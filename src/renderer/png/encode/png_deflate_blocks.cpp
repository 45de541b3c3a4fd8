/*
 * Turns one block's tokens and symbol counts, gathered by Literal and Copy, into deflate bits.
 * Flush builds two trees from the counts, prices the block in its three forms and writes the
 * cheapest through writeTokens or writeStored. The counts must match the tokens, since they settle
 * both the prices and which symbols get a code. Flush then empties both for the next block, while
 * the bit position carries over.
 */
#include "renderer/png/encode/png_deflate_blocks.hpp"

#include <algorithm>
#include <cstring>

namespace quiltmark::renderer::deflate {
namespace {

constexpr int kMaxBits = 15;

// The order in which the lengths of the code-length code are sent, and their repeat codes'
// extra bits.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol, while kCodeLengthOrder is indexed by place in the stream.
constexpr std::array<uint8_t, 19> kCodeLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 2, 3, 7};

// Code lengths of one tree with at least two codes, so that every decoder takes the tree.
template <size_t N>
void treeLengths(std::array<uint32_t, N> counts, std::array<uint8_t, N>& lengths) {
  size_t used = 0;
  for (uint32_t c : counts) used += c != 0 ? 1 : 0;
  // The lowest unused symbols get a count of 1 until two are used: a block without copies gets
  // distance codes 0 and 1. `counts` is a copy, so Flush still prices with the true counts.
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
  // Each entry stands for at least one length, so `out` needs room for n entries at most.
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    const uint8_t v = lens[i];
    size_t run = 1;
    while (i + run < n && lens[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      // 140 zeros become an 18 for 138 of them (extra 127) and two plain zeros, since 17 needs
      // three.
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
      // 16 repeats what came before, so the length itself goes first: eight 5s become a 5, a 16
      // for six (extra 3) and another 5.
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
    // Codes are assigned over all 288 symbols before the cut: with two 8-bit codes fewer, the
    // 9-bit codes of 144 to 255 would start four lower.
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

}  // namespace

void BlockWriter::Flush(const uint8_t* raw, size_t rawSize, bool last) {
  // The end-of-block symbol occurs once per block and must be counted before the trees are built,
  // so that it has a code; this also keeps hlit at 257 or more.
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
  // At most 7 bits, because these lengths are themselves sent in three bits each.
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
  // For 70,000 bytes: two blocks, 70 + 7 + 5 + 560,000 = 560,082 bits, an upper bound because the
  // first padding may be shorter.
  const uint64_t storedBits = storedBlocks * (3 + 32) + 7 + (storedBlocks - 1) * 5 + 8 * rawSize;

  // Stored must beat both others outright; a tie between fixed and dynamic goes to fixed.
  if (storedBits < fixedBits && storedBits < dynamicBits) {
    writeStored(raw, rawSize, last);
  } else if (fixedBits <= dynamicBits) {
    bits_.Reserve(fixedBits);
    // The low bit marks the last block and the next two hold the kind, 1 for fixed and 2 for
    // dynamic.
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
    // The extra bits sit above the code: length 20 has code 12 (base 19, 2 extra bits), so symbol
    // 269 goes out followed by the value 1.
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
    // Only the final piece may carry the last mark: 70,000 bytes go out as 65,535 with 0, then
    // 4,465 with `last`.
    bits_.Put(last && n == rawSize ? 1 : 0, 3);
    bits_.AlignToByte();
    bits_.Put(n | ((n ^ 0xffff) << 16), 32);
    bits_.PutBytes(raw, n);
    raw += n;
    rawSize -= n;
  } while (rawSize > 0);
}

}  // namespace quiltmark::renderer::deflate
