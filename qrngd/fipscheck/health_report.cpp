// The health part of fipscheck's report.
#include "qrngd/fipscheck/health_report.h"

#include <string>

namespace fipscheck {

// The cutoffs are worked out once, here, and hold for the whole input. At the default claim of 8
// bits the repetition count cutoff is 1 + ceil(30 / 8) = 5.
HealthReport::HealthReport(double entropy_per_byte)
    : tests_(health::CutoffsFor(entropy_per_byte)) {}

void HealthReport::Feed(const unsigned char* data, std::size_t size) {
  // Run reports only the failures of this piece, so they are added up here. The current run and
  // window live on in tests_, so where the input is split changes no count.
  health::Result result = tests_.Run(data, size);
  repetition_count_ += result.repetition_count;
  adaptive_proportion_ += result.adaptive_proportion;
}

void HealthReport::Print(std::FILE* out) const {
  const health::Cutoffs& c = tests_.cutoffs();
  std::fprintf(out,
               "fipscheck: health tests: %g bits of entropy per byte, repetition count cutoff %u, "
               "adaptive proportion cutoff %u in %u samples\n",
               c.entropy_per_sample, c.repetition_count, c.adaptive_proportion, health::kWindow);
  std::fprintf(out, "fipscheck: health samples tested: %llu\n",
               static_cast<unsigned long long>(tests_.samples()));
  auto failures = [&](health::Test test, uint64_t count) {
    std::string first;
    // Positions count from 1 and 0 means no failure yet, so a position is printed only beside a
    // nonzero count.
    if (count != 0) {
      first = " (first at sample " + std::to_string(tests_.first_failure(test)) + ")";
    }
    std::fprintf(out, "fipscheck: health %s failures: %llu%s\n", health::TestName(test),
                 static_cast<unsigned long long>(count), first.c_str());
  };
  failures(health::Test::kRepetitionCount, repetition_count_);
  failures(health::Test::kAdaptiveProportion, adaptive_proportion_);
}

}  // namespace fipscheck
