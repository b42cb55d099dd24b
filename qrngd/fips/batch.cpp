// The block tests over a run of consecutive blocks.
#include "qrngd/fips/batch.h"

#include "qrngd/fips/fips.h"

namespace fips {

void TestBlocks(const unsigned char* blocks, std::size_t count, uint32_t previous_word,
                unsigned* masks) {
  uint32_t previous = previous_word;
  for (std::size_t b = 0; b < count; ++b) {
    const unsigned char* block = blocks + b * kBlockBytes;
    unsigned mask = TestBlock(block);
    // Any repeat fails the block; one comparison per word, with no early exit to mispredict.
    bool repeat = false;
    for (std::size_t i = 0; i < kBlockBytes; i += 4) {
      uint32_t word = LoadLE32(block + i);
      repeat |= word == previous;
      previous = word;
    }
    masks[b] = repeat ? mask | kContinuous : mask;
  }
}

}  // namespace fips
