// Throughput of the FIPS 140-2 block tests: one block at a time on one core, and a 25 MB file
// through fipscheck's engine with 1 to 16 worker threads (the file is in the page cache).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qrngd/fips/fips.h"
#include "qrngd/fips/parallel.h"

namespace {

void BM_TestBlock(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<unsigned char> data(fips::kBlockBytes * 64);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fips::TestBlock(&data[(i++ % 64) * fips::kBlockBytes]));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * fips::kBlockBytes);
  state.counters["Mibits/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * fips::kBlockBits / (1024.0 * 1024.0),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TestBlock);

// 4 bytes and 10,000 random blocks in a temporary file, made once.
const std::string& StreamFile() {
  static const std::string path = [] {
    char name[] = "/tmp/qrngd-fips-bench.XXXXXX";
    int fd = ::mkstemp(name);
    std::mt19937_64 rng(2);
    std::vector<unsigned char> data(4 + 10000 * fips::kBlockBytes);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(StreamFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

void BM_ParallelFile(benchmark::State& state) {
  fips::ParallelOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  uint64_t blocks = 0;
  for (auto _ : state) {
    int fd = ::open(StreamFile().c_str(), O_RDONLY);
    fips::ParallelChecker checker(options, [](uint64_t, unsigned) {});
    checker.Run(fd);
    ::close(fd);
    blocks += checker.totals().blocks;
  }
  state.SetBytesProcessed(static_cast<int64_t>(blocks * fips::kBlockBytes));
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParallelFile)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
