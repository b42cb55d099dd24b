// Fuzz target: each way of counting a FIPS 140-2 block (words, AVX2 vectors) against a plain
// bit-by-bit count, on any block (the input, repeated or cut to one block).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qrngd/fips/fips.h"
#include "qrngd/fips/variants.h"
#include "tests/qrngd/fips_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<unsigned char> block(fips::kBlockBytes);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = data[i % size];
  fips::BlockCounts slow = fips_test::Reference(block.data());
  auto check = [&](const fips::BlockCounts& fast) {
    if (fast.ones != slow.ones || fast.poker_squares != slow.poker_squares ||
        fast.runs != slow.runs || fast.long_run != slow.long_run) {
      std::abort();
    }
  };
  check(fips::MeasureWords(block.data()));
  if (fips::CpuHasAvx2()) check(fips::MeasureAvx2(block.data()));
  return 0;
}
