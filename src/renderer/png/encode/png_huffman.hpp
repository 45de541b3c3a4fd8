#pragma once
// Huffman codes and bit output for the PNG encoder's deflate blocks. Internal to the renderer;
// exposed for the tests.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace quiltmark::renderer {

// Code lengths of at most maxBits bits, one per symbol, that give the fewest bits in all for
// the given counts: symbols with count 0 get length 0. A single used symbol gets length 1.
// Ties between equal counts go to the lower symbol, so the result depends on the counts alone.
void HuffmanLengths(std::span<const uint32_t> counts, int maxBits, std::span<uint8_t> lengths);

// The canonical codes of the lengths (shortest first, then by symbol), bit-reversed so that
// they can be written least significant bit first as deflate sends them.
void CanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

// Writes bits least significant first into a byte vector, growing it only through Reserve.
// Bits are gathered in a 64-bit word stored whole, whose first byte is its lowest on the
// little-endian machines we build for.
class BitWriter {
  static_assert(std::endian::native == std::endian::little);

 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out), pos_(out.size()) {}

  // Room for `bits` more bits (and the word that Put stores ahead).
  void Reserve(size_t bits) {
    const size_t need = pos_ + (bits + static_cast<size_t>(count_)) / 8 + 16;
    if (out_.size() < need) out_.resize(std::max(need, out_.size() + out_.size() / 2));
  }

  // n ≤ 32 bits of v; the bits above n must be zero.
  void Put(uint64_t v, int n) {
    acc_ |= v << count_;
    count_ += n;
    if (count_ >= 32) {
      std::memcpy(out_.data() + pos_, &acc_, 8);
      pos_ += 4;
      acc_ >>= 32;
      count_ -= 32;
    }
  }

  // Pads with zero bits to the next byte boundary.
  void AlignToByte() {
    std::memcpy(out_.data() + pos_, &acc_, 8);
    pos_ += static_cast<size_t>((count_ + 7) / 8);
    acc_ = 0;
    count_ = 0;
  }

  // Whole bytes, after AlignToByte.
  void PutBytes(const uint8_t* data, size_t n) {
    std::memcpy(out_.data() + pos_, data, n);
    pos_ += n;
  }

  // Aligns and cuts the vector to what was written.
  void Finish() {
    AlignToByte();
    out_.resize(pos_);
  }

 private:
  std::vector<uint8_t>& out_;
  size_t pos_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

}  // namespace quiltmark::renderer
