// Throughput of the FIPS 140-2 block tests on one core, in blocks and bits per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qrngd/fips/fips.h"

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

}  // namespace

BENCHMARK_MAIN();
