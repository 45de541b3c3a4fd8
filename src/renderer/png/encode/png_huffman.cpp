#include "renderer/png/encode/png_huffman.hpp"

#include <algorithm>
#include <array>

namespace quiltmark::renderer {
namespace {

constexpr size_t kMaxSymbols = 288;

// Each byte with its bits in reverse order.
constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    for (int i = 0; i < 8; ++i) t[v] |= static_cast<uint8_t>(((v >> i) & 1) << (7 - i));
  }
  return t;
}();

// Package-merge: the optimal code under a length limit. Level by level from the longest
// length up, each list holds the used symbols (leaves) merged by weight with the pairs of the
// list below; the 2n − 2 lightest items of the top list decide every length, a leaf's length
// being the number of lists in which it is among the items taken.
void packageMerge(const uint32_t* weights, size_t n, int maxBits, uint8_t* lengths) {
  std::array<std::array<bool, 2 * kMaxSymbols>, 16> isLeaf;
  std::array<uint64_t, 2 * kMaxSymbols> list, merged;
  for (size_t i = 0; i < n; ++i) {
    list[i] = weights[i];
    isLeaf[0][i] = true;
  }
  size_t size = n;
  for (int level = 1; level < maxBits; ++level) {
    const size_t pairs = size / 2;
    size_t leaf = 0, pair = 0, m = 0;
    while (leaf < n || pair < pairs) {
      const bool takeLeaf =
          pair == pairs || (leaf < n && weights[leaf] <= list[2 * pair] + list[2 * pair + 1]);
      merged[m] = takeLeaf ? weights[leaf] : list[2 * pair] + list[2 * pair + 1];
      isLeaf[level][m++] = takeLeaf;
      if (takeLeaf) {
        ++leaf;
      } else {
        ++pair;
      }
    }
    std::copy(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(m), list.begin());
    size = m;
  }
  std::fill(lengths, lengths + n, 0);
  size_t take = 2 * n - 2;
  for (int level = maxBits - 1; level >= 0 && take > 0; --level) {
    size_t leaves = 0;
    for (size_t i = 0; i < take; ++i) leaves += isLeaf[level][i] ? 1 : 0;
    for (size_t i = 0; i < leaves; ++i) ++lengths[i];
    take = 2 * (take - leaves);
  }
}

// The unlimited optimal lengths of weights sorted ascending, in place (Moffat and Katajainen):
// a first pass pairs the lightest items into parents, a second gives each parent its depth and
// a third hands the leaves their depths, the heaviest the shortest.
void minimumRedundancy(uint32_t* a, size_t n) {
  a[0] += a[1];
  size_t root = 0, leaf = 2;
  for (size_t next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (size_t next = n - 2; next-- > 0;) a[next] = a[a[next]] + 1;
  size_t available = 1, used = 0, next = n;
  ptrdiff_t node = static_cast<ptrdiff_t>(n) - 2;
  for (uint32_t depth = 0; available > 0; ++depth) {
    while (node >= 0 && a[node] == depth) {
      ++used;
      --node;
    }
    while (available > used) {
      a[--next] = depth;
      --available;
    }
    available = 2 * used;
    used = 0;
  }
}

}  // namespace

void HuffmanLengths(std::span<const uint32_t> counts, int maxBits, std::span<uint8_t> lengths) {
  std::fill(lengths.begin(), lengths.end(), 0);
  // Symbols by count, then by symbol: count and symbol packed into one number to sort.
  std::array<uint64_t, kMaxSymbols> order;
  size_t n = 0;
  for (size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] != 0) order[n++] = (uint64_t{counts[s]} << 16) | s;
  }
  if (n == 0) return;
  if (n == 1) {
    lengths[order[0] & 0xffff] = 1;
    return;
  }
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  std::array<uint16_t, kMaxSymbols> used;
  for (size_t i = 0; i < n; ++i) used[i] = static_cast<uint16_t>(order[i] & 0xffff);
  std::array<uint32_t, kMaxSymbols> work;
  for (size_t i = 0; i < n; ++i) work[i] = counts[used[i]];
  minimumRedundancy(work.data(), n);
  // The lightest symbol has the longest code.
  if (work[0] > static_cast<uint32_t>(maxBits)) {
    std::array<uint32_t, kMaxSymbols> weights;
    std::array<uint8_t, kMaxSymbols> limited;
    for (size_t i = 0; i < n; ++i) weights[i] = counts[used[i]];
    packageMerge(weights.data(), n, maxBits, limited.data());
    for (size_t i = 0; i < n; ++i) lengths[used[i]] = limited[i];
    return;
  }
  for (size_t i = 0; i < n; ++i) lengths[used[i]] = static_cast<uint8_t>(work[i]);
}

void CanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  std::array<uint16_t, 16> count{}, next{};
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  uint16_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = static_cast<uint16_t>((code + count[bits - 1]) << 1);
    next[bits] = code;
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0) {
      codes[s] = 0;
      continue;
    }
    const uint16_t c = next[l]++;
    const uint16_t reversed = static_cast<uint16_t>((kReversed[c & 0xff] << 8) | kReversed[c >> 8]);
    codes[s] = static_cast<uint16_t>(reversed >> (16 - l));
  }
}

}  // namespace quiltmark::renderer
