// Framing of a byte stream into the continuous test's first word and whole blocks.
#include "qrngd/fips/stream.h"

#include <algorithm>
#include <cstring>

#include "qrngd/fips/batch.h"

namespace fips {

void StreamChecker::Feed(const unsigned char* data, std::size_t size) {
  // Counted before framing, so the first word and a trailing part block are included.
  bytes_received_ += size;
  if (!started_) {
    std::size_t take = std::min(size, sizeof first_word_ - first_word_bytes_);
    std::memcpy(first_word_ + first_word_bytes_, data, take);
    first_word_bytes_ += take;
    data += take;
    size -= take;
    if (first_word_bytes_ < sizeof first_word_) return;
    continuous_.Check(LoadLE32(first_word_));
    started_ = true;
  }
  while (size > 0) {
    // Fills the block across calls: with 2,400 bytes held and 300 arriving, 100 complete and test
    // the block, and the other 200 start the next.
    std::size_t take = std::min(size, kBlockBytes - block_bytes_);
    std::memcpy(block_.data() + block_bytes_, data, take);
    block_bytes_ += take;
    data += take;
    size -= take;
    if (block_bytes_ == kBlockBytes) {
      TestBuffered();
      block_bytes_ = 0;
    }
  }
}

void StreamChecker::TestBuffered() {
  auto start = clock_();
  unsigned mask = TestBlock(block_.data());
  // No early exit after a repeat: Check must see every word, because the comparison carries on
  // into the next block.
  for (std::size_t i = 0; i < kBlockBytes; i += 4) {
    if (!continuous_.Check(LoadLE32(&block_[i]))) mask |= kContinuous;
  }
  test_time_ += clock_() - start;

  for (int t = 0; t < 5; ++t) {
    if (mask & (1u << t)) ++failures_[t];
  }
  if (mask == 0) ++passed_;
  // Runs after the clock has stopped, so the callback's time is not counted as testing.
  on_block_(blocks_++, mask);
}

}  // namespace fips
