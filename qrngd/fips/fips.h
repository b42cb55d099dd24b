// The FIPS 140-2 (2001-10-10) statistical tests of a random-number generator: monobit, poker,
// runs and long run on one 20,000-bit block, and the continuous test on consecutive 32-bit words.
// Bits are taken most significant bit first in each byte. Shared by the daemon and fipscheck.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fips {

inline constexpr std::size_t kBlockBits = 20000;
inline constexpr std::size_t kBlockBytes = kBlockBits / 8;
inline constexpr std::size_t kBlockWords = kBlockBytes / 4;

// One bit per test in a result mask; a set bit means that test failed.
enum Failure : unsigned {
  kMonobit = 1,
  kPoker = 2,
  kRuns = 4,
  kLongRun = 8,
  kContinuous = 16,
};

// What the tests measure on one block.
struct BlockCounts {
  unsigned ones = 0;
  // Sum of the squares of the sixteen 4-bit group frequencies.
  uint64_t poker_squares = 0;
  // runs[bit][n]: runs of that bit value of length n + 1, the last entry counting 6 and longer.
  std::array<std::array<unsigned, 6>, 2> runs{};
  // A run of 26 or more equal bits.
  bool long_run = false;
};

// The bounds each test passes within.
bool MonobitPasses(unsigned ones);
bool PokerPasses(uint64_t poker_squares);
bool RunsPass(const std::array<std::array<unsigned, 6>, 2>& runs);

// Measures one block of kBlockBytes bytes. Runs end at the ends of the block.
BlockCounts Measure(const unsigned char* block);

// The mask of the four block tests that fail on these counts (kMonobit .. kLongRun).
unsigned Evaluate(const BlockCounts& counts);

// Measure and Evaluate in one.
inline unsigned TestBlock(const unsigned char* block) {
  return Evaluate(Measure(block));
}

// The continuous test: each word is compared with the one before it. The first word only
// starts the comparison.
class ContinuousTest {
 public:
  // False when the word equals the one before it.
  bool Check(uint32_t word) {
    bool repeat = have_previous_ && word == previous_;
    previous_ = word;
    have_previous_ = true;
    return !repeat;
  }

 private:
  uint32_t previous_ = 0;
  bool have_previous_ = false;
};

}  // namespace fips
