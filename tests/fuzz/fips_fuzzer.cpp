// Fuzz target: the word-parallel FIPS 140-2 block counts against a plain bit-by-bit count, on
// any block (the input, repeated or cut to one block).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qrngd/fips/fips.h"
#include "tests/qrngd/fips_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<unsigned char> block(fips::kBlockBytes);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = data[i % size];
  fips::BlockCounts fast = fips::Measure(block.data());
  fips::BlockCounts slow = fips_test::Reference(block.data());
  if (fast.ones != slow.ones || fast.poker_squares != slow.poker_squares ||
      fast.runs != slow.runs || fast.long_run != slow.long_run) {
    std::abort();
  }
  return 0;
}
