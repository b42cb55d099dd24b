// fipscheck: runs the FIPS 140-2 tests on the bytes of standard input, one line per 20,000-bit
// block ("INDEX MASK pass|fail"), then a summary. Exit status 0 when at least one block was
// tested and every block passed, 1 otherwise, 2 on a usage or read error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "qrngd/fips/stream.h"
#include "qrngd/fipscheck/health_report.h"

namespace {

constexpr const char* kUsage =
    "Usage: fipscheck [--quiet] [--health] < DATA\n"
    "Runs the FIPS 140-2 (2001-10-10) tests on the bytes of standard input: bytes 0-3 start the\n"
    "continuous test, then each 2,500-byte block is tested (a trailing part block is not).\n"
    "Prints \"INDEX MASK pass|fail\" per block (MASK: 1 monobit, 2 poker, 4 runs, 8 long run,\n"
    "16 continuous) and a summary.\n"
    "  --quiet   print the summary only\n"
    "  --health  also run the health tests (repetition count, adaptive proportion) on every\n"
    "            byte and report them after the summary; a failure makes the exit status 1\n"
    "  --help    print this text\n"
    "Exit status: 0 when at least one block was tested and all passed, 1 otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  bool with_health = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
      continue;
    }
    if (arg == "--health") {
      with_health = true;
      continue;
    }
    std::fprintf(stderr, "fipscheck: unknown option: %s\n%s", argv[i], kUsage);
    return 2;
  }

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  fips::StreamChecker checker([quiet](uint64_t index, unsigned mask) {
    if (!quiet) {
      std::printf("%llu %u %s\n", static_cast<unsigned long long>(index), mask,
                  mask == 0 ? "pass" : "fail");
    }
  });

  std::optional<fipscheck::HealthReport> health;
  if (with_health) health.emplace();

  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "fipscheck: cannot read standard input: %s\n", std::strerror(errno));
      return 2;
    }
    if (got == 0) break;
    checker.Feed(buffer.data(), static_cast<std::size_t>(got));
    if (health) health->Feed(buffer.data(), static_cast<std::size_t>(got));
  }

  const auto& failures = checker.failures();
  uint64_t failed = checker.blocks() - checker.passed();
  double seconds = std::chrono::duration<double>(checker.test_time()).count();
  double bits = static_cast<double>(checker.blocks()) * fips::kBlockBits;
  double speed = seconds > 0 ? bits / seconds / (1024.0 * 1024.0) : 0.0;
  std::printf("fipscheck: bits received from input: %llu\n",
              static_cast<unsigned long long>(checker.bytes_received() * 8));
  std::printf("fipscheck: blocks tested: %llu\n",
              static_cast<unsigned long long>(checker.blocks()));
  std::printf("fipscheck: FIPS 140-2 successes: %llu\n",
              static_cast<unsigned long long>(checker.passed()));
  std::printf("fipscheck: FIPS 140-2 failures: %llu\n", static_cast<unsigned long long>(failed));
  static constexpr const char* kNames[5] = {"Monobit", "Poker", "Runs", "Long run",
                                            "Continuous run"};
  for (int t = 0; t < 5; ++t) {
    std::printf("fipscheck: FIPS 140-2(2001-10-10) %s: %llu\n", kNames[t],
                static_cast<unsigned long long>(failures[t]));
  }
  std::printf("fipscheck: FIPS tests speed: %.3f Mibits/s\n", speed);
  if (health) health->Print(stdout);
  std::fflush(stdout);
  return checker.blocks() > 0 && failed == 0 && (!health || health->passed()) ? 0 : 1;
}
