// The four block tests, counted on 64-bit words so that a block takes a few microseconds: runs
// are found for all positions of a word at once (a run of length >= k starts where a bit is set,
// the bit before it is clear and the k - 1 bits after it are set).
#include "qrngd/fips/fips.h"

#include <bit>

namespace fips {
namespace {

// 2,500 bytes are 312 whole words and half a word; one word of zeros follows so that every
// word has a successor. Bit 63 of word 0 is the block's first bit.
constexpr std::size_t kWords = kBlockBytes / 8 + 2;
constexpr uint64_t kLastWordMask = ~uint64_t{0} << 32;

using u128 = unsigned __int128;

uint64_t LoadBE64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

uint64_t High(u128 v) { return static_cast<uint64_t>(v >> 64); }

// Counts the runs of set bits in words[0 .. kWords) (bits outside the block are clear):
// ge[k] is the number of runs of length >= k + 1 for k < 6. Returns true on a run of 26 or more.
bool CountRuns(const uint64_t* words, std::array<unsigned, 7>& ge) {
  bool long_run = false;
  uint64_t before = 0;
  for (std::size_t w = 0; w + 1 < kWords; ++w) {
    uint64_t x = words[w];
    u128 window = (static_cast<u128>(x) << 64) | words[w + 1];
    uint64_t starts = x & ~((x >> 1) | (before << 63));
    before = x;
    if (x == 0) continue;
    ge[0] += std::popcount(starts);
    u128 all = window;  // all[i]: the bits i .. i + k - 1 are set
    u128 two = 0;
    for (int k = 1; k < 6; ++k) {
      all &= window << k;
      if (k == 1) two = all;
      ge[k] += std::popcount(starts & High(all));
    }
    // From runs of 6 to runs of 26 by doubling: 6 -> 12 -> 24 -> 26.
    u128 twelve = all & (all << 6);
    u128 twenty_four = twelve & (twelve << 12);
    long_run |= High(twenty_four & (two << 24)) != 0;
  }
  return long_run;
}

}  // namespace

bool MonobitPasses(unsigned ones) { return ones > 9725 && ones < 10275; }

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

BlockCounts Measure(const unsigned char* block) {
  BlockCounts counts;

  uint64_t ones[kWords];
  uint64_t zeros[kWords];
  for (std::size_t w = 0; w < kBlockBytes / 8; ++w) {
    ones[w] = LoadBE64(block + 8 * w);
    zeros[w] = ~ones[w];
  }
  {
    const unsigned char* tail = block + 8 * (kBlockBytes / 8);
    uint64_t last = (uint64_t{tail[0]} << 56) | (uint64_t{tail[1]} << 48) |
                    (uint64_t{tail[2]} << 40) | (uint64_t{tail[3]} << 32);
    ones[kWords - 2] = last;
    zeros[kWords - 2] = ~last & kLastWordMask;
    ones[kWords - 1] = 0;
    zeros[kWords - 1] = 0;
  }

  for (std::size_t w = 0; w + 1 < kWords; ++w) counts.ones += std::popcount(ones[w]);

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

  for (int bit = 0; bit < 2; ++bit) {
    std::array<unsigned, 7> ge{};
    counts.long_run |= CountRuns(bit == 1 ? ones : zeros, ge);
    for (int n = 0; n < 5; ++n) counts.runs[bit][n] = ge[n] - ge[n + 1];
    counts.runs[bit][5] = ge[5];
  }
  return counts;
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
