// fipscheck's lines, in the words of rngtest's summary, and its exit status.
#include "qrngd/fipscheck/check.h"

#include <chrono>
#include <cstring>

namespace fipscheck {

namespace {

// Writes value in decimal before end; returns where it starts.
char* Decimal(uint64_t value, char* end) {
  // Digits come lowest first, hence the backward writing; testing after the division makes 0 give
  // one digit.
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

// "%llu %u %s\n" by hand: a line per block is most of what fipscheck writes.
void PrintBlock(std::FILE* out, uint64_t index, unsigned mask) {
  // Enough for the longest line: 20 digits of index, a space, 10 digits of mask and the
  // 6-character ending make 37.
  char line[48];
  char* end = line + sizeof line;
  static constexpr char kPass[] = " pass\n";
  static constexpr char kFail[] = " fail\n";
  // Both endings have the same length, so one size serves either; the terminating null is left
  // out. The line then grows leftwards: ending, mask, space, index.
  end -= sizeof kPass - 1;
  std::memcpy(end, mask == 0 ? kPass : kFail, sizeof kPass - 1);
  char* start = Decimal(mask, end);
  *--start = ' ';
  start = Decimal(index, start);
  // Takes no stream lock, so no other thread may use out meanwhile; CheckStream gets here only
  // from the result callback, on the reading thread.
  fwrite_unlocked(start, 1, static_cast<std::size_t>(line + sizeof line - start), out);
}

void PrintSummary(std::FILE* out, const fips::StreamTotals& totals) {
  uint64_t failed = totals.blocks - totals.passed;
  // The tests' own speed: bits tested per second spent testing, summed over the threads.
  double seconds = std::chrono::duration<double>(totals.test_time).count();
  double bits = static_cast<double>(totals.blocks) * fips::kBlockBits;
  // With no time measured the speed is 0 instead of a division by zero. 1,000 blocks in 0.01 s
  // give 2e9 bits per second, printed as 1907.349.
  double speed = seconds > 0 ? bits / seconds / (1024.0 * 1024.0) : 0.0;
  std::fprintf(out, "fipscheck: bits received from input: %llu\n",
               static_cast<unsigned long long>(totals.bytes_received * 8));
  std::fprintf(out, "fipscheck: blocks tested: %llu\n",
               static_cast<unsigned long long>(totals.blocks));
  std::fprintf(out, "fipscheck: FIPS 140-2 successes: %llu\n",
               static_cast<unsigned long long>(totals.passed));
  std::fprintf(out, "fipscheck: FIPS 140-2 failures: %llu\n",
               static_cast<unsigned long long>(failed));
  static constexpr const char* kNames[5] = {"Monobit", "Poker", "Runs", "Long run",
                                            "Continuous run"};
  for (int t = 0; t < 5; ++t) {
    // A block that fails several tests counts in each, so these lines can add up to more than the
    // failures above.
    std::fprintf(out, "fipscheck: FIPS 140-2(2001-10-10) %s: %llu\n", kNames[t],
                 static_cast<unsigned long long>(totals.failures[t]));
  }
  std::fprintf(out, "fipscheck: FIPS tests speed: %.3f Mibits/s\n", speed);
}

int ExitStatus(const fips::StreamTotals& totals) {
  // A stream too short for one whole block gives 1, although nothing failed.
  return totals.blocks > 0 && totals.passed == totals.blocks ? 0 : 1;
}

int CheckStream(int fd, std::FILE* out, std::FILE* err, const CheckOptions& options) {
  fips::ParallelChecker checker(
      options.engine,
      [out, quiet = options.quiet](uint64_t index, unsigned mask) {
        if (!quiet) PrintBlock(out, index, mask);
      },
      options.block_hook);
  checker.SetInputHook(options.input_hook);
  // Lines of blocks tested before the failure are flushed ahead of the message; no summary
  // follows.
  if (int error = checker.Run(fd)) {
    std::fflush(out);
    std::fprintf(err, "fipscheck: cannot read standard input: %s\n", std::strerror(error));
    return 2;
  }
  PrintSummary(out, checker.totals());
  std::fflush(out);
  return ExitStatus(checker.totals());
}

}  // namespace fipscheck
