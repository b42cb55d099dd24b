// Known answers of the FIPS 140-2 block tests at each threshold edge, the bit order, runs at the
// ends of a block, and the word-parallel counting held against a bit-by-bit count.
#include "qrngd/fips/fips.h"
#include "qrngd/fips/variants.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/qrngd/fips_blocks.h"

namespace {

using fips_test::Bits;
using fips_test::Pack;

constexpr unsigned kRunLow[6] = {2315, 1114, 527, 240, 103, 103};
constexpr unsigned kRunHigh[6] = {2685, 1386, 723, 384, 209, 209};
constexpr unsigned kRunMiddle[6] = {2500, 1250, 625, 312, 156, 156};

TEST(FipsMonobit, ThresholdEdges) {
  struct Case {
    unsigned ones;
    bool passes;
  };
  for (Case c : {Case{0, false}, Case{9725, false}, Case{9726, true}, Case{10000, true},
                 Case{10274, true}, Case{10275, false}, Case{20000, false}}) {
    Bits bits(fips::kBlockBits, 0);
    for (unsigned i = 0; i < c.ones; ++i) bits[i] = 1;
    auto block = Pack(bits);
    fips::BlockCounts counts = fips::Measure(block.data());
    EXPECT_EQ(counts.ones, c.ones);
    EXPECT_EQ(fips::MonobitPasses(c.ones), c.passes) << c.ones;
    EXPECT_EQ((fips::Evaluate(counts) & fips::kMonobit) == 0, c.passes) << c.ones;
  }
}

TEST(FipsPoker, IntegerBoundsMatchTheStatistic) {
  // X = 2.16 exactly (sum 1563175) fails; X just under 46.17 (sum 1576928) passes.
  EXPECT_FALSE(fips::PokerPasses(1563175));
  EXPECT_TRUE(fips::PokerPasses(1563176));
  EXPECT_TRUE(fips::PokerPasses(1576928));
  EXPECT_FALSE(fips::PokerPasses(1576929));
  for (uint64_t sum = 1562000; sum < 1578000; ++sum) {
    double x = 16.0 / 5000.0 * static_cast<double>(sum) - 5000.0;
    if (sum == 1563175) continue;  // 2.16 is not exact in binary; the integer rule decides
    EXPECT_EQ(fips::PokerPasses(sum), x > 2.16 && x < 46.17) << sum;
  }
}

TEST(FipsPoker, BlocksAtTheEdges) {
  // Sums of squares of 5,000 counts are even, so these are the nearest blocks to each bound.
  struct Case {
    uint64_t squares;
    std::array<unsigned, 16> f;
    bool passes;
  };
  const Case cases[] = {
      {1563174,
       {294, 310, 311, 312, 312, 312, 312, 312, 330, 316, 314, 313, 313, 313, 313, 313},
       false},
      {1563176,
       {294, 309, 313, 312, 312, 312, 312, 312, 330, 316, 313, 313, 313, 313, 313, 313},
       true},
      {1576928,
       {228, 304, 312, 312, 312, 312, 312, 312, 397, 321, 313, 313, 313, 313, 313, 313},
       true},
      {1576930,
       {228, 304, 311, 313, 312, 312, 312, 312, 397, 321, 313, 313, 313, 313, 313, 313},
       false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(std::accumulate(c.f.begin(), c.f.end(), 0u), 5000u);
    std::vector<unsigned> nibbles;
    for (unsigned v = 0; v < 16; ++v) nibbles.insert(nibbles.end(), c.f[v], v);
    std::vector<unsigned char> block(fips::kBlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<unsigned char>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
    }
    fips::BlockCounts counts = fips::Measure(block.data());
    EXPECT_EQ(counts.poker_squares, c.squares);
    EXPECT_EQ((fips::Evaluate(counts) & fips::kPoker) == 0, c.passes) << c.squares;
  }
}

// A block with the given numbers of runs per value and length class. The runs of each value are
// laid out by class (so the block ends in a run of 6 or more ones when both values have as many
// runs); the runs of 6 or more take the bits left over, up to 25 each, so there is no long run.
std::vector<unsigned char> RunsBlock(const std::array<std::array<unsigned, 6>, 2>& runs) {
  std::array<std::vector<unsigned>, 2> lengths;
  unsigned minimum = 0;
  for (int bit = 0; bit < 2; ++bit) {
    for (unsigned n = 0; n < 6; ++n) {
      lengths[bit].insert(lengths[bit].end(), runs[bit][n], n + 1);
      minimum += runs[bit][n] * (n + 1);
    }
  }
  unsigned extra = fips::kBlockBits - minimum;
  for (int bit = 0; bit < 2 && extra > 0; ++bit) {
    for (auto& length : lengths[bit]) {
      if (length < 6) continue;
      unsigned add = std::min(extra, 19u);
      length += add;
      extra -= add;
    }
  }
  EXPECT_EQ(extra, 0u) << "the runs do not fill a block";
  EXPECT_LE(std::max(lengths[0].size(), lengths[1].size()) -
                std::min(lengths[0].size(), lengths[1].size()),
            1u);
  int bit = lengths[1].size() > lengths[0].size() ? 1 : 0;
  std::array<std::size_t, 2> next{};
  Bits bits;
  while (next[bit] < lengths[bit].size()) {
    bits.insert(bits.end(), lengths[bit][next[bit]++], bit);
    bit ^= 1;
  }
  EXPECT_EQ(bits.size(), fips::kBlockBits);
  return Pack(bits);
}

// The counts of one value moved to `value` in one class, the other classes of that value making
// up the difference so that both values keep the same number of runs.
std::array<std::array<unsigned, 6>, 2> RunsWith(int bit, int n, unsigned value) {
  std::array<std::array<unsigned, 6>, 2> runs;
  for (auto& r : runs) std::copy(std::begin(kRunMiddle), std::end(kRunMiddle), r.begin());
  int delta = static_cast<int>(value) - static_cast<int>(kRunMiddle[n]);
  runs[bit][n] = value;
  for (int j = 0; j < 6 && delta != 0; ++j) {
    if (j == n) continue;
    int room = delta > 0 ? static_cast<int>(runs[bit][j] - kRunLow[j])
                         : static_cast<int>(kRunHigh[j] - runs[bit][j]);
    int take = std::min(room, std::abs(delta));
    runs[bit][j] = delta > 0 ? runs[bit][j] - take : runs[bit][j] + take;
    delta += delta > 0 ? -take : take;
  }
  EXPECT_EQ(delta, 0);
  return runs;
}

TEST(FipsRuns, EveryClassAtEveryEdge) {
  for (int bit = 0; bit < 2; ++bit) {
    for (int n = 0; n < 6; ++n) {
      struct Edge {
        unsigned value;
        bool passes;
      };
      for (Edge e : {Edge{kRunLow[n] - 1, false}, Edge{kRunLow[n], true}, Edge{kRunHigh[n], true},
                     Edge{kRunHigh[n] + 1, false}}) {
        auto runs = RunsWith(bit, n, e.value);
        auto block = RunsBlock(runs);
        fips::BlockCounts counts = fips::Measure(block.data());
        SCOPED_TRACE("bit " + std::to_string(bit) + " length class " + std::to_string(n + 1) +
                     " count " + std::to_string(e.value));
        EXPECT_EQ(counts.runs, runs);
        EXPECT_FALSE(counts.long_run);
        EXPECT_EQ(fips::RunsPass(counts.runs), e.passes);
        EXPECT_EQ((fips::Evaluate(counts) & fips::kRuns) == 0, e.passes);
      }
    }
  }
}

TEST(FipsRuns, TheLastRunOfTheBlockCounts) {
  // 103 runs of six or more ones, the last of them ending the block: passes only when that
  // final run is counted.
  auto runs = RunsWith(1, 5, 103);
  auto block = RunsBlock(runs);
  ASSERT_EQ(block.back() & 1, 1);
  fips::BlockCounts counts = fips::Measure(block.data());
  EXPECT_EQ(counts.runs[1][5], 103u);
  EXPECT_TRUE(fips::RunsPass(counts.runs));
}

// Runs of three alternating values, with one run of `length` bits of `bit` from `start`.
std::vector<unsigned char> BlockWithRun(std::size_t start, std::size_t length, int bit) {
  Bits bits(fips::kBlockBits);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (i / 3) % 2;
  for (std::size_t i = start; i < start + length; ++i) bits[i] = bit;
  if (start > 0) bits[start - 1] = !bit;
  if (start + length < bits.size()) bits[start + length] = !bit;
  return Pack(bits);
}

TEST(FipsLongRun, TwentySixEqualBitsFailAnywhere) {
  for (int bit = 0; bit < 2; ++bit) {
    for (std::size_t start :
         {std::size_t{0}, std::size_t{5}, std::size_t{50}, std::size_t{60}, std::size_t{63},
          std::size_t{9990}, std::size_t{19950}, fips::kBlockBits - 26, fips::kBlockBits - 25}) {
      for (std::size_t length :
           {std::size_t{20}, std::size_t{25}, std::size_t{26}, std::size_t{40}}) {
        if (start + length > fips::kBlockBits) continue;
        auto block = BlockWithRun(start, length, bit);
        fips::BlockCounts counts = fips::Measure(block.data());
        EXPECT_EQ(counts.long_run, length >= 26)
            << "bit " << bit << " start " << start << " length " << length;
        EXPECT_EQ((fips::Evaluate(counts) & fips::kLongRun) != 0, length >= 26);
      }
    }
  }
}

TEST(FipsLongRun, BitsAreTakenMostSignificantFirst) {
  // 00000111 11111111 11111111 11111111 11100000: 30 ones in a row when read from the top bit
  // of each byte, no more than 24 when read from the bottom bit.
  auto block = BlockWithRun(0, 0, 0);
  const unsigned char pattern[] = {0x07, 0xFF, 0xFF, 0xFF, 0xE0};
  std::copy(std::begin(pattern), std::end(pattern), block.begin() + 100);
  EXPECT_TRUE(fips::Measure(block.data()).long_run);
  const unsigned char mirrored[] = {0xE0, 0xFF, 0xFF, 0xFF, 0x07};
  std::copy(std::begin(mirrored), std::end(mirrored), block.begin() + 100);
  EXPECT_FALSE(fips::Measure(block.data()).long_run);
}

TEST(FipsMeasure, AgreesWithABitByBitCount) {
  std::mt19937_64 rng(20011010);
  std::vector<std::vector<unsigned char>> blocks;
  for (double p : {0.5, 0.5, 0.5, 0.5, 0.45, 0.55, 0.3, 0.9, 0.02, 0.98}) {
    for (int i = 0; i < 20; ++i) blocks.push_back(fips_test::RandomBlock(rng, p));
  }
  // Runs near the long-run bound, anywhere: across bytes, words and the block's ends.
  for (int i = 0; i < 400; ++i) {
    Bits bits = fips_test::Unpack(fips_test::RandomBlock(rng, 0.5).data());
    std::size_t length = 22 + rng() % 8;
    std::size_t start = rng() % (fips::kBlockBits - length + 1);
    for (std::size_t j = start; j < start + length; ++j)
      bits[j] = static_cast<unsigned char>(i & 1);
    blocks.push_back(Pack(bits));
  }
  blocks.push_back(std::vector<unsigned char>(fips::kBlockBytes, 0x00));
  blocks.push_back(std::vector<unsigned char>(fips::kBlockBytes, 0xFF));
  blocks.push_back(std::vector<unsigned char>(fips::kBlockBytes, 0x55));
  blocks.push_back(std::vector<unsigned char>(fips::kBlockBytes, 0xF0));
  std::vector<std::pair<const char*, fips::BlockCounts (*)(const unsigned char*)>> ways = {
      {"Measure", &fips::Measure}, {"MeasureWords", &fips::MeasureWords}};
  if (fips::CpuHasAvx2()) ways.emplace_back("MeasureAvx2", &fips::MeasureAvx2);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    fips::BlockCounts slow = fips_test::Reference(blocks[i].data());
    for (auto [name, measure] : ways) {
      fips::BlockCounts fast = measure(blocks[i].data());
      EXPECT_EQ(fast.ones, slow.ones) << name << " block " << i;
      EXPECT_EQ(fast.poker_squares, slow.poker_squares) << name << " block " << i;
      EXPECT_EQ(fast.runs, slow.runs) << name << " block " << i;
      EXPECT_EQ(fast.long_run, slow.long_run) << name << " block " << i;
    }
  }
}

TEST(FipsMeasure, GoodRandomBlocksUsuallyPass) {
  std::mt19937_64 rng(7);
  int passed = 0;
  for (int i = 0; i < 100; ++i)
    passed += fips::TestBlock(fips_test::RandomBlock(rng, 0.5).data()) == 0;
  EXPECT_GE(passed, 97);  // about 0.08% of good blocks fail
}

TEST(FipsContinuous, ComparesEachWordWithTheOneBefore) {
  fips::ContinuousTest test;
  EXPECT_TRUE(test.Check(7));  // the first word only starts the comparison
  EXPECT_FALSE(test.Check(7));
  EXPECT_TRUE(test.Check(8));
  EXPECT_TRUE(test.Check(7));
  EXPECT_FALSE(test.Check(7));
}

}  // namespace
