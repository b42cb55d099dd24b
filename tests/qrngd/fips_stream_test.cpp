// The framing of fipscheck: the first word, whole blocks, the trailing part, and the continuous
// test across the whole stream.
#include "qrngd/fips/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "tests/qrngd/fips_blocks.h"

namespace {

struct Checked {
  std::vector<std::pair<uint64_t, unsigned>> blocks;
  fips::StreamChecker checker{
      [this](uint64_t index, unsigned mask) { blocks.emplace_back(index, mask); }};
};

// Good blocks: random words, none equal to its neighbour.
std::vector<unsigned char> GoodStream(std::size_t blocks, std::size_t extra, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<unsigned char> data;
  while (data.size() < 4 + blocks * fips::kBlockBytes) {
    auto block = fips_test::RandomBlock(rng, 0.5);
    if (fips::TestBlock(block.data()) != 0) continue;
    if (data.empty()) {
      for (unsigned char b : {0x12, 0x34, 0x56, 0x78}) data.push_back(b);
    }
    data.insert(data.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < extra; ++i) data.push_back(static_cast<unsigned char>(rng()));
  return data;
}

TEST(FipsStream, TestsWholeBlocksAfterTheFirstWord) {
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{2499}}) {
    auto data = GoodStream(3, extra, 1);
    Checked c;
    c.checker.Feed(data.data(), data.size());
    ASSERT_EQ(c.blocks.size(), 3u) << "a trailing part block is not tested";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.blocks[i], std::make_pair(uint64_t{i}, 0u));
    EXPECT_EQ(c.checker.passed(), 3u);
    EXPECT_EQ(c.checker.bytes_received(), data.size());
  }
}

TEST(FipsStream, ChunkingDoesNotMatter) {
  auto data = GoodStream(4, 10, 2);
  // A block that fails monobit, at index 2.
  std::memset(&data[4 + 2 * fips::kBlockBytes], 0xFF, 400);
  Checked whole;
  whole.checker.Feed(data.data(), data.size());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    Checked pieces;
    for (std::size_t i = 0; i < data.size(); i += chunk) {
      pieces.checker.Feed(data.data() + i, std::min(chunk, data.size() - i));
    }
    EXPECT_EQ(pieces.blocks, whole.blocks) << chunk;
  }
  ASSERT_EQ(whole.blocks.size(), 4u);
  EXPECT_NE(whole.blocks[2].second & fips::kMonobit, 0u);
  EXPECT_EQ(whole.checker.failures()[0], 1u);
}

TEST(FipsStream, ContinuousTestSpansBlocksAndTheFirstWord) {
  struct Case {
    std::size_t offset;  // byte offset of a word made equal to the word before it
    uint64_t failing_block;
  };
  // The first word of block 0 repeating the stream's first word; a repeat inside block 1; the
  // first word of block 2 repeating the last word of block 1.
  for (Case c :
       {Case{4, 0}, Case{4 + fips::kBlockBytes + 100, 1}, Case{4 + 2 * fips::kBlockBytes, 2}}) {
    auto data = GoodStream(3, 0, 3);
    std::memcpy(&data[c.offset], &data[c.offset - 4], 4);
    Checked checked;
    checked.checker.Feed(data.data(), data.size());
    ASSERT_EQ(checked.blocks.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
      EXPECT_EQ((checked.blocks[i].second & fips::kContinuous) != 0, i == c.failing_block)
          << "repeat at byte " << c.offset << ", block " << i;
    }
    EXPECT_EQ(checked.checker.failures()[4], 1u);
  }
}

TEST(FipsStream, RunsDoNotCrossBlockEnds) {
  // Block 0 ends in 20 ones and block 1 starts with 20: no long run in either.
  auto data = GoodStream(2, 0, 4);
  std::size_t end0 = 4 + fips::kBlockBytes;
  std::memset(&data[end0 - 2], 0xFF, 2);
  data[end0 - 3] |= 0x0F;
  data[end0 - 3] &= 0xEF;  // ...1110 1111 then 0xFF 0xFF: 20 ones
  std::memset(&data[end0], 0xFF, 2);
  data[end0 + 2] = (data[end0 + 2] & 0x07) | 0xF0;  // 1111 0xxx: 20 ones
  Checked checked;
  checked.checker.Feed(data.data(), data.size());
  ASSERT_EQ(checked.blocks.size(), 2u);
  EXPECT_EQ(checked.blocks[0].second & fips::kLongRun, 0u);
  EXPECT_EQ(checked.blocks[1].second & fips::kLongRun, 0u);
}

TEST(FipsStream, TooShortForABlock) {
  Checked checked;
  std::vector<unsigned char> data(4 + fips::kBlockBytes - 1, 0x5A);
  checked.checker.Feed(data.data(), data.size());
  EXPECT_TRUE(checked.blocks.empty());
  EXPECT_EQ(checked.checker.blocks(), 0u);
}

}  // namespace
