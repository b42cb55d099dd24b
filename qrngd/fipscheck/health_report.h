// fipscheck --health: the health tests over every byte of the input, beside the FIPS tests,
// reported in lines of their own after the FIPS summary, so that the output without --health
// stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "qrngd/health/health.h"

namespace fipscheck {

class HealthReport {
 public:
  explicit HealthReport(double entropy_per_byte = health::kFullEntropy);

  // The next bytes of the input, every one a sample.
  void Feed(const unsigned char* data, std::size_t size);

  // The report's lines:
  //   fipscheck: health tests: H bits of entropy per byte, repetition count cutoff C, adaptive
  //     proportion cutoff C in 512 samples
  //   fipscheck: health samples tested: N
  //   fipscheck: health repetition count failures: N[ (first at sample S)]
  //   fipscheck: health adaptive proportion failures: N[ (first at sample S)]
  void Print(std::FILE* out) const;

  bool passed() const { return repetition_count_ == 0 && adaptive_proportion_ == 0; }

 private:
  health::Tests tests_;
  uint64_t repetition_count_ = 0;
  uint64_t adaptive_proportion_ = 0;
};

}  // namespace fipscheck
