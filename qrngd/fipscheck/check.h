// What fipscheck does once its command line is read: tests a stream and writes its lines, one
// per block ("INDEX MASK pass|fail") and then the summary.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qrngd/fips/parallel.h"
#include "qrngd/fips/stream.h"

namespace fipscheck {

struct CheckOptions {
  // The summary only.
  bool quiet = false;
  fips::ParallelOptions engine;
  // Sees every tested block in order (see ParallelChecker::BlockHook); for a further pass.
  fips::ParallelChecker::BlockHook block_hook;
  // Sees every byte of the input in order (see ParallelChecker::InputHook).
  fips::ParallelChecker::InputHook input_hook;
};

// Tests the stream read from fd to its end, writing to out, and a read error to err. Returns
// the exit status: 0 when at least one block was tested and every block passed, 1 otherwise,
// 2 when the stream could not be read.
int CheckStream(int fd, std::FILE* out, std::FILE* err, const CheckOptions& options);

// The line of one tested block.
void PrintBlock(std::FILE* out, uint64_t index, unsigned mask);

// The summary after the last block.
void PrintSummary(std::FILE* out, const fips::StreamTotals& totals);

// The exit status for a stream read to its end.
int ExitStatus(const fips::StreamTotals& totals);

}  // namespace fipscheck
