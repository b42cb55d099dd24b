// Test helpers for the FIPS 140-2 block tests: blocks built bit by bit, and a plain bit-by-bit
// reference measurement to hold the word-parallel one against.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "qrngd/fips/fips.h"

namespace fips_test {

using Bits = std::vector<unsigned char>;  // one entry per bit, 0 or 1, in stream order

// Packs 20,000 bits most significant bit first into a block.
inline std::vector<unsigned char> Pack(const Bits& bits) {
  std::vector<unsigned char> block(fips::kBlockBytes, 0);
  for (std::size_t i = 0; i < bits.size() && i < fips::kBlockBits; ++i) {
    if (bits[i]) block[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  }
  return block;
}

inline Bits Unpack(const unsigned char* block) {
  Bits bits(fips::kBlockBits);
  for (std::size_t i = 0; i < fips::kBlockBits; ++i) bits[i] = (block[i / 8] >> (7 - i % 8)) & 1;
  return bits;
}

// The counts, one bit at a time.
inline fips::BlockCounts Reference(const unsigned char* block) {
  Bits bits = Unpack(block);
  fips::BlockCounts counts;
  for (int b : bits) counts.ones += b;
  uint64_t f[16] = {};
  for (std::size_t i = 0; i < fips::kBlockBytes; ++i) {
    ++f[block[i] >> 4];
    ++f[block[i] & 15];
  }
  for (uint64_t n : f) counts.poker_squares += n * n;
  std::size_t i = 0;
  while (i < bits.size()) {
    std::size_t j = i;
    while (j < bits.size() && bits[j] == bits[i]) ++j;
    std::size_t length = j - i;
    ++counts.runs[bits[i]][length >= 6 ? 5 : length - 1];
    if (length >= 26) counts.long_run = true;
    i = j;
  }
  return counts;
}

// Random bits, each 1 with probability p.
inline std::vector<unsigned char> RandomBlock(std::mt19937_64& rng, double p) {
  if (p == 0.5) {
    std::vector<unsigned char> block(fips::kBlockBytes);
    for (auto& b : block) b = static_cast<unsigned char>(rng());
    return block;
  }
  std::bernoulli_distribution bit(p);
  Bits bits(fips::kBlockBits);
  for (auto& b : bits) b = bit(rng) ? 1 : 0;
  return Pack(bits);
}

}  // namespace fips_test
