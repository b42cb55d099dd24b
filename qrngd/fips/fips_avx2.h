// The block counts on AVX2 vectors, for CPUs that have them; Measure chooses it when it may.
#pragma once

#include "qrngd/fips/fips.h"

namespace fips {

bool CpuHasAvx2();
// Only where CpuHasAvx2().
BlockCounts MeasureAvx2(const unsigned char* block);

}  // namespace fips
