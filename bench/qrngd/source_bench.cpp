// Bytes per second of the CPU sources against the bare instructions: RDRAND and RDSEED with
// 32-bit and 64-bit steps, and the sources' Fill of a FIPS block (625 words) with 64-bit steps
// (as the daemon draws) and with 32-bit steps only (as it drew before).
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include "qrngd/core/source.h"
#include "qrngd/fips/fips.h"

namespace {

__attribute__((target("rdrnd"))) bool Rdrand32(uint32_t* word) {
  unsigned int v;
  while (!_rdrand32_step(&v)) {
  }
  *word = v;
  return true;
}

__attribute__((target("rdrnd"))) bool Rdrand64(uint64_t* pair) {
  unsigned long long v;
  while (!_rdrand64_step(&v)) {
  }
  *pair = v;
  return true;
}

__attribute__((target("rdseed"))) bool Rdseed32(uint32_t* word) {
  unsigned int v;
  while (!_rdseed32_step(&v)) _mm_pause();
  *word = v;
  return true;
}

__attribute__((target("rdseed"))) bool Rdseed64(uint64_t* pair) {
  unsigned long long v;
  while (!_rdseed64_step(&v)) _mm_pause();
  *pair = v;
  return true;
}

bool Has(bool rdseed, benchmark::State& state) {
  if (rdseed ? qrngd::CpuHasRdseed() : qrngd::CpuHasRdrand()) return true;
  state.SkipWithError(rdseed ? "this CPU has no RDSEED" : "this CPU has no RDRAND");
  return false;
}

// arg: 0 RDRAND, 1 RDSEED.
void BM_Raw32(benchmark::State& state) {
  if (!Has(state.range(0) != 0, state)) return;
  auto step = state.range(0) ? &Rdseed32 : &Rdrand32;
  uint32_t word;
  for (auto _ : state) {
    step(&word);
    benchmark::DoNotOptimize(word);
  }
  state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Raw32)->Arg(0)->Arg(1);

void BM_Raw64(benchmark::State& state) {
  if (!Has(state.range(0) != 0, state)) return;
  auto step = state.range(0) ? &Rdseed64 : &Rdrand64;
  uint64_t pair;
  for (auto _ : state) {
    step(&pair);
    benchmark::DoNotOptimize(pair);
  }
  state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_Raw64)->Arg(0)->Arg(1);

// args: 0 RDRAND, 1 RDSEED; 0 the source as the daemon has it, 1 32-bit steps only.
void BM_SourceBlock(benchmark::State& state) {
  const bool rdseed = state.range(0) != 0;
  if (!Has(rdseed, state)) return;
  auto source = state.range(1) == 0
                    ? (rdseed ? qrngd::MakeRdseedSource() : qrngd::MakeRdrandSource())
                    : qrngd::MakeCpuSource("32-bit", rdseed ? &Rdseed32 : &Rdrand32, nullptr);
  uint32_t words[fips::kBlockWords];
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(source->Fill(words, fips::kBlockWords, &error));
  state.SetBytesProcessed(state.iterations() * fips::kBlockBytes);
  state.SetLabel(state.range(1) == 0 ? "64-bit steps" : "32-bit steps");
}
BENCHMARK(BM_SourceBlock)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
