// The ways of counting a block; Measure takes the fastest one the CPU has, and tests hold each
// against a bit-by-bit count.
#pragma once

#include "qrngd/fips/fips.h"

namespace fips {

// On 64-bit words (with the POPCNT instruction when the CPU has it).
BlockCounts MeasureWords(const unsigned char* block);

// On AVX2 vectors, only where CpuHasAvx2().
bool CpuHasAvx2();
BlockCounts MeasureAvx2(const unsigned char* block);

}  // namespace fips
