#pragma once
// The blocks of the PNG encoder's deflate stream: the tokens of the parse (png_deflate.cpp)
// gathered and written as the cheapest of the three block kinds. Internal to the renderer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "renderer/png/encode/png_huffman.hpp"

namespace quiltmark::renderer::deflate {

inline constexpr int kLitLenCodes = 286;
inline constexpr int kDistCodes = 30;

inline constexpr std::array<uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                       4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                       9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Length 3…258 → its code 0…28 (symbol 257 + code).
inline constexpr std::array<uint8_t, 259> kLengthCode = [] {
  std::array<uint8_t, 259> t{};
  for (int c = 0; c < 28; ++c) {
    for (int l = kLengthBase[c]; l < kLengthBase[c + 1]; ++l) t[l] = static_cast<uint8_t>(c);
  }
  t[258] = 28;
  return t;
}();

// Distance → its code: distances up to 256 directly, longer ones by (d − 1) >> 7.
inline constexpr std::array<uint8_t, 512> kDistCode = [] {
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

// One symbol of the parse: a literal byte (dist 0) or a copy of 3…258 bytes from 1…32,768
// bytes back.
struct Token {
  uint16_t litOrLength;
  uint16_t dist;
};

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

}  // namespace quiltmark::renderer::deflate
