// The four block tests, counted on 64-bit words so that a block takes a few microseconds: runs
// are found for all positions of a word at once (a run of length >= k starts where a bit is set,
// the bit before it is clear and the k - 1 bits after it are set).
#include "qrngd/fips/fips.h"

#include <bit>
#include <cstring>

namespace fips {
namespace {

// 2,500 bytes are 312 whole words and half a word; one word of zeros follows so that every
// word has a successor. Bit 63 of word 0 is the block's first bit.
constexpr std::size_t kWords = kBlockBytes / 8 + 2;
constexpr std::size_t kLast = kWords - 2;  // the half word
constexpr uint64_t kLastWordMask = ~uint64_t{0} << 32;

using u128 = unsigned __int128;

uint64_t LoadBE64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The word of the bits k places further on (0 < k < 64).
template <int k>
uint64_t Ahead(uint64_t word, uint64_t next) {
  return (word << k) | (next >> (64 - k));
}

// Exact test for 25 set bits in a row starting in word (a run of 26 equal block bits).
bool HasTwentyFive(uint64_t word, uint64_t next) {
  u128 w1 = (static_cast<u128>(word) << 64) | next;
  u128 w2 = w1 & (w1 << 1);
  u128 w4 = w2 & (w2 << 2);
  u128 w8 = w4 & (w4 << 4);
  u128 w16 = w8 & (w8 << 8);
  u128 w24 = w16 & (w8 << 16);
  return static_cast<uint64_t>((w24 & (w1 << 24)) >> 64) != 0;
}

// True when some byte of v is 0xFF.
bool HasFullByte(uint64_t v) {
  uint64_t inverse = ~v;
  return ((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) != 0;
}

}  // namespace

bool MonobitPasses(unsigned ones) {
  return ones > 9725 && ones < 10275;
}

// X = (16 / 5000) * sum(f^2) - 5000 passes when 2.16 < X < 46.17; in integers
// 1563175 < sum(f^2) < 1576928.125.
bool PokerPasses(uint64_t poker_squares) {
  return poker_squares >= 1563176 && poker_squares <= 1576928;
}

bool RunsPass(const std::array<std::array<unsigned, 6>, 2>& runs) {
  static constexpr unsigned kLow[6] = {2315, 1114, 527, 240, 103, 103};
  static constexpr unsigned kHigh[6] = {2685, 1386, 723, 384, 209, 209};
  for (const auto& by_length : runs) {
    for (int n = 0; n < 6; ++n) {
      if (by_length[n] < kLow[n] || by_length[n] > kHigh[n]) return false;
    }
  }
  return true;
}

// Runs of both values are counted together from E, where bit i is set when block bit i equals
// bit i + 1 (both in the block): a run of length >= k starts at a run start followed by k - 1
// set bits of E.
[[gnu::always_inline]] static inline BlockCounts MeasureBlock(const unsigned char* block) {
  BlockCounts counts;

  uint64_t x[kWords];
  for (std::size_t w = 0; w < kLast; ++w) x[w] = LoadBE64(block + 8 * w);
  {
    const unsigned char* tail = block + 8 * kLast;
    x[kLast] = (uint64_t{tail[0]} << 56) | (uint64_t{tail[1]} << 48) | (uint64_t{tail[2]} << 40) |
               (uint64_t{tail[3]} << 32);
    x[kLast + 1] = 0;
  }

  uint64_t e[kWords];
  for (std::size_t w = 0; w < kLast; ++w) e[w] = ~(x[w] ^ Ahead<1>(x[w], x[w + 1]));
  // The block's last bit has no successor in the block.
  e[kLast] = ~(x[kLast] ^ (x[kLast] << 1)) & (kLastWordMask << 1);
  e[kLast + 1] = 0;

  unsigned ones = 0;
  unsigned ge[2][6] = {};
  bool long_run = false;
  uint64_t e_before = 0;  // nothing before the first bit: it starts a run
  for (std::size_t w = 0; w <= kLast; ++w) {
    const uint64_t valid = w < kLast ? ~uint64_t{0} : kLastWordMask;
    const uint64_t e0 = e[w];
    const uint64_t e1 = e[w + 1];
    const uint64_t starts = ~((e0 >> 1) | (e_before << 63)) & valid;
    e_before = e0;
    const uint64_t starts1 = starts & x[w];
    const uint64_t starts0 = starts & ~x[w];
    const uint64_t u3 = e0 & Ahead<1>(e0, e1);
    const uint64_t u4 = u3 & Ahead<2>(e0, e1);
    const uint64_t u5 = u4 & Ahead<3>(e0, e1);
    const uint64_t u6 = u5 & Ahead<4>(e0, e1);
    ones += std::popcount(x[w]);
    ge[1][0] += std::popcount(starts1);
    ge[1][1] += std::popcount(starts1 & e0);
    ge[1][2] += std::popcount(starts1 & u3);
    ge[1][3] += std::popcount(starts1 & u4);
    ge[1][4] += std::popcount(starts1 & u5);
    ge[1][5] += std::popcount(starts1 & u6);
    ge[0][0] += std::popcount(starts0);
    ge[0][1] += std::popcount(starts0 & e0);
    ge[0][2] += std::popcount(starts0 & u3);
    ge[0][3] += std::popcount(starts0 & u4);
    ge[0][4] += std::popcount(starts0 & u5);
    ge[0][5] += std::popcount(starts0 & u6);
    // 25 set bits in a row cover two whole aligned bytes; only then is the exact test due.
    // The first of those bytes lies within 8 bits of the run's start, so the run starts in
    // this word or the one before.
    if (HasFullByte(e0 & Ahead<8>(e0, e1))) {
      long_run |= HasTwentyFive(e0, e1) || (w > 0 && HasTwentyFive(e[w - 1], e0));
    }
  }
  counts.ones = ones;
  counts.long_run = long_run;
  for (int bit = 0; bit < 2; ++bit) {
    for (int n = 0; n < 5; ++n) counts.runs[bit][n] = ge[bit][n] - ge[bit][n + 1];
    counts.runs[bit][5] = ge[bit][5];
  }

  // Four histograms side by side keep the increments of neighbouring bytes independent.
  uint32_t bytes[4][256] = {};
  std::size_t i = 0;
  for (; i + 4 <= kBlockBytes; i += 4) {
    ++bytes[0][block[i]];
    ++bytes[1][block[i + 1]];
    ++bytes[2][block[i + 2]];
    ++bytes[3][block[i + 3]];
  }
  for (; i < kBlockBytes; ++i) ++bytes[0][block[i]];
  uint64_t nibbles[16] = {};
  for (unsigned b = 0; b < 256; ++b) {
    uint32_t n = bytes[0][b] + bytes[1][b] + bytes[2][b] + bytes[3][b];
    nibbles[b >> 4] += n;
    nibbles[b & 15] += n;
  }
  for (uint64_t f : nibbles) counts.poker_squares += f * f;
  return counts;
}

// Counting bits is most of the work: built once more for CPUs with the POPCNT instruction.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("popcnt")]] static BlockCounts MeasureWithPopcnt(const unsigned char* block) {
  return MeasureBlock(block);
}
#endif

static BlockCounts MeasurePortable(const unsigned char* block) {
  return MeasureBlock(block);
}

BlockCounts Measure(const unsigned char* block) {
#if defined(__x86_64__) || defined(__i386__)
  static const auto measure =
      __builtin_cpu_supports("popcnt") ? &MeasureWithPopcnt : &MeasurePortable;
  return measure(block);
#else
  return MeasurePortable(block);
#endif
}

unsigned Evaluate(const BlockCounts& counts) {
  unsigned mask = 0;
  if (!MonobitPasses(counts.ones)) mask |= kMonobit;
  if (!PokerPasses(counts.poker_squares)) mask |= kPoker;
  if (!RunsPass(counts.runs)) mask |= kRuns;
  if (counts.long_run) mask |= kLongRun;
  return mask;
}

}  // namespace fips
