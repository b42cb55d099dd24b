// Consecutive blocks tested at once: the four block tests on each, and the continuous test on
// their words, started from the word that comes before the first block in the stream. Batches
// of a stream are independent of each other but for that one word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fips {

// The little-endian 32-bit word at p, as the continuous test reads the stream.
inline uint32_t LoadLE32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Tests count blocks of kBlockBytes bytes each at blocks; masks[i] gets block i's failure mask.
// previous_word is the stream's word just before the first block.
void TestBlocks(const unsigned char* blocks, std::size_t count, uint32_t previous_word,
                unsigned* masks);

}  // namespace fips
