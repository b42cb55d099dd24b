// The block as 64-bit words, and the pieces both ways of counting it share (the plain one and
// the one on AVX2 vectors). Internal to the FIPS library.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qrngd/fips/fips.h"

namespace fips::words {

// 2,500 bytes are 312 whole words and half a word (word kLast). Bit 63 of word 0 is the block's
// first bit. Zero words follow up to kPadded, so every word has a successor and vectors of four
// words never run past the end.
inline constexpr std::size_t kLast = kBlockBytes / 8;
inline constexpr std::size_t kPadded = 320;
inline constexpr uint64_t kLastWordMask = ~uint64_t{0} << 32;

// The block's bits in words, and E: bit i set when block bit i equals bit i + 1, both in the
// block. e has one zero word in front (e[-1]: nothing comes before the first bit).
struct Words {
  alignas(32) uint64_t x[kPadded];
  alignas(32) uint64_t e_storage[kPadded + 4];
  uint64_t* e() { return e_storage + 1; }
  const uint64_t* e() const { return e_storage + 1; }
};

inline uint64_t LoadBE64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The word of the bits k places further on (0 < k < 64).
template <int k>
inline uint64_t Ahead(uint64_t word, uint64_t next) {
  return (word << k) | (next >> (64 - k));
}

[[gnu::always_inline]] inline void Load(const unsigned char* block, Words& w) {
  for (std::size_t i = 0; i < kLast; ++i) w.x[i] = LoadBE64(block + 8 * i);
  const unsigned char* tail = block + 8 * kLast;
  w.x[kLast] = (uint64_t{tail[0]} << 56) | (uint64_t{tail[1]} << 48) | (uint64_t{tail[2]} << 40) |
               (uint64_t{tail[3]} << 32);
  for (std::size_t i = kLast + 1; i < kPadded; ++i) w.x[i] = 0;
  uint64_t* e = w.e();
  e[-1] = 0;
  for (std::size_t i = 0; i < kLast; ++i) e[i] = ~(w.x[i] ^ Ahead<1>(w.x[i], w.x[i + 1]));
  // The block's last bit has no successor in the block.
  e[kLast] = ~(w.x[kLast] ^ (w.x[kLast] << 1)) & (kLastWordMask << 1);
  for (std::size_t i = kLast + 1; i < kPadded + 3; ++i) e[i] = 0;
}

// Exact test for 25 set bits of E in a row starting in word (a run of 26 equal block bits).
inline bool HasTwentyFive(uint64_t word, uint64_t next) {
  using u128 = unsigned __int128;
  u128 w1 = (static_cast<u128>(word) << 64) | next;
  u128 w2 = w1 & (w1 << 1);
  u128 w4 = w2 & (w2 << 2);
  u128 w8 = w4 & (w4 << 4);
  u128 w16 = w8 & (w8 << 8);
  u128 w24 = w16 & (w8 << 16);
  return static_cast<uint64_t>((w24 & (w1 << 24)) >> 64) != 0;
}

// True when some byte of v is 0xFF.
inline bool HasFullByte(uint64_t v) {
  uint64_t inverse = ~v;
  return ((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) != 0;
}

// 25 set bits of E in a row cover two whole aligned bytes; the first of them lies within 8 bits
// of the run's start, so the run starts in the word of that byte or the one before.
inline bool LongRunFrom(const uint64_t* e, std::size_t w) {
  const uint64_t* here = e + w;  // here[-1] is e[-1] for the first word
  if (!HasFullByte(here[0] & Ahead<8>(here[0], here[1]))) return false;
  return HasTwentyFive(here[0], here[1]) || HasTwentyFive(here[-1], here[0]);
}

// ge[bit][k]: runs of that bit of length >= k + 1, to runs per length class.
inline void ToRuns(const uint64_t (&ge)[2][6], BlockCounts& counts) {
  for (int bit = 0; bit < 2; ++bit) {
    for (int n = 0; n < 5; ++n)
      counts.runs[bit][n] = static_cast<unsigned>(ge[bit][n] - ge[bit][n + 1]);
    counts.runs[bit][5] = static_cast<unsigned>(ge[bit][5]);
  }
}

inline uint64_t SumOfSquares(const uint64_t (&f)[16]) {
  uint64_t sum = 0;
  for (uint64_t n : f) sum += n * n;
  return sum;
}

}  // namespace fips::words
