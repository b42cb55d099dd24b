// What the health tests cost the daemon: a random-number request and a FIPS request as a client
// sees them (a round trip over the device socket) and as the daemon's own work, each with the
// tests' share of it (added_pct: the lock, the tests and the counters, timed alone, against the
// rest of the request); the daemon's work against a draw made the way it was made before the
// health tests (the continuous test only), on one thread and on many; the tests' throughput;
// and a long good stream, 1 GiB from a fixed seed, that must pass them.
//
//   qrngd_health_bench --benchmark_filter=Channel   requests over the socket
//   qrngd_health_bench --benchmark_filter=Request   the daemon's work per request
//   qrngd_health_bench --benchmark_filter=Long      the 1 GiB stream
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qrngd/core/driver.h"
#include "qrngd/core/generator.h"
#include "qrngd/core/server.h"
#include "qrngd/core/source.h"
#include "qrngd/fips/fips.h"
#include "qrngd/health/health.h"
#include "tests/qrngd/scripted_source.h"

namespace {

// Words from a counter through a bijection: never a repeat, no cost worth speaking of, so that
// what is measured is the daemon's own work around the source.
class CounterSource : public qrngd::Source {
 public:
  std::string name() const override { return "counter"; }
  bool hardware() const override { return false; }
  bool Fill(uint32_t* words, std::size_t count, std::string*) override {
    uint32_t base = next_.fetch_add(static_cast<uint32_t>(count), std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
      words[i] = test_support::CounterWord(base + static_cast<uint32_t>(i));
    return true;
  }

 private:
  std::atomic<uint32_t> next_{1};
};

std::unique_ptr<qrngd::Source> MakeSource(int which) {
  if (which == 1 && qrngd::CpuHasRdrand()) return qrngd::MakeRdrandSource();
  if (which == 2) return qrngd::MakeGetrandomSource();
  return std::make_unique<CounterSource>();
}

const char* SourceLabel(int which) {
  if (which == 1) return qrngd::CpuHasRdrand() ? "rdrand" : "counter (no rdrand)";
  return which == 2 ? "getrandom" : "counter";
}

class NullLog : public qrngd::Log {
 public:
  void Line(const std::string&) override {}
};

// A draw as it was before the health tests: the source, then the continuous test's exchange.
class BaselineDraw {
 public:
  explicit BaselineDraw(qrngd::Source& source) : source_(source) {}
  bool Draw(uint32_t* words, std::size_t count) {
    std::string error;
    if (!source_.Fill(words, count, &error)) return false;
    uint64_t before = last_.exchange(words[count - 1]);
    bool repeat = before != kNoWord && static_cast<uint32_t>(before) == words[0];
    for (std::size_t i = 1; i < count && !repeat; ++i) repeat = words[i] == words[i - 1];
    return !repeat;
  }

 private:
  static constexpr uint64_t kNoWord = uint64_t{1} << 32;
  qrngd::Source& source_;
  std::atomic<uint64_t> last_{kNoWord};
};

// The work the health tests add to a draw of `bytes` bytes, as the generator does it: the lock,
// the tests, the counters.
double HealthShareNs(std::size_t bytes) {
  std::vector<unsigned char> data(bytes * 1024);
  uint64_t x = 7;
  for (auto& b : data) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<unsigned char>(x >> 56);
  }
  std::mutex mutex;
  health::Tests tests(health::CutoffsFor(8));
  std::atomic<uint64_t> rct{0}, apt{0};
  constexpr int kRounds = 20000;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    health::Result result;
    {
      std::lock_guard lock(mutex);
      result = tests.Run(&data[(r % 1024) * bytes], bytes);
    }
    if (result.repetition_count != 0) rct.fetch_add(1, std::memory_order_relaxed);
    if (result.adaptive_proportion != 0) apt.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(result);
  }
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / kRounds;
}

// The health tests' share of a request that takes seconds_per_request with them, as a
// percentage of the request without them.
void ReportShare(benchmark::State& state, double seconds_per_request, std::size_t bytes) {
  double share = HealthShareNs(bytes);
  double whole = seconds_per_request * 1e9;
  state.counters["health_ns"] = share;
  state.counters["added_pct"] = 100.0 * share / (whole - share);
}

// One fixture per source, shared by the threads of a run.
struct Shared {
  NullLog log;
  std::unique_ptr<qrngd::Source> baseline_source;
  std::unique_ptr<BaselineDraw> baseline;
  std::unique_ptr<qrngd::Generator> generator;
  std::unique_ptr<qrngd::Driver> driver;
  void Make(int which) {
    baseline_source = MakeSource(which);
    baseline = std::make_unique<BaselineDraw>(*baseline_source);
    generator = std::make_unique<qrngd::Generator>(MakeSource(which), log);
    driver = std::make_unique<qrngd::Driver>(generator.get(), true, log);
  }
};
Shared g_shared;

// arg 0: the source (0 counter, 1 rdrand, 2 getrandom); arg 1: 0 before, 1 with the health
// tests.
void BM_RandomRequest(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool health = state.range(1) != 0;
  if (state.thread_index() == 0) g_shared.Make(which);
  uint32_t value = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (health) {
      benchmark::DoNotOptimize(g_shared.driver->GetRandomNumber(&value));
    } else {
      benchmark::DoNotOptimize(g_shared.baseline->Draw(&value, 1));
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(SourceLabel(which)) + (health ? ", health tests" : ", before"));
  if (health && state.threads() == 1) {
    ReportShare(state, elapsed.count() / static_cast<double>(state.iterations()), 4);
  }
}
BENCHMARK(BM_RandomRequest)->ArgsProduct({{0, 1, 2}, {0, 1}})->ThreadRange(1, 16)->UseRealTime();

// A FIPS request: 625 fresh words, the block tests and the continuous test on them.
void BM_FipsRequest(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool health = state.range(1) != 0;
  if (state.thread_index() == 0) g_shared.Make(which);
  uint32_t words[fips::kBlockWords];
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (health) {
      uint32_t passed = 0;
      benchmark::DoNotOptimize(g_shared.driver->TestRandomGenerator(&passed));
    } else {
      g_shared.baseline->Draw(words, fips::kBlockWords);
      unsigned char block[fips::kBlockBytes];
      std::memcpy(block, words, sizeof block);
      unsigned mask = fips::TestBlock(block);
      for (std::size_t i = 1; i < fips::kBlockWords; ++i) {
        if (words[i] == words[i - 1]) mask |= fips::kContinuous;
      }
      benchmark::DoNotOptimize(mask);
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(SourceLabel(which)) + (health ? ", health tests" : ", before"));
  if (health && state.threads() == 1) {
    ReportShare(state, elapsed.count() / static_cast<double>(state.iterations()),
                fips::kBlockBytes);
  }
}
BENCHMARK(BM_FipsRequest)->ArgsProduct({{0, 1, 2}, {0, 1}})->ThreadRange(1, 4)->UseRealTime();

// A request as a client sees it: one round trip over the device socket to a server in this
// process, the daemon's own code, drawing from the source. arg 0: 0 random number, 1 FIPS test;
// arg 1: the source. The counters tell the health tests' share (added_pct).
void BM_ChannelRequest(benchmark::State& state) {
  const bool fips_test = state.range(0) != 0;
  const int which = static_cast<int>(state.range(1));
  char pattern[] = "/tmp/qrngd-health-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = pattern;
  NullLog log;
  qrngd::Generator generator(MakeSource(which), log);
  qrngd::Driver driver(&generator, true, log);
  qrngd::Server server(driver, log);
  qrngd::ServerConfig config;
  config.directory = dir + "/dev";
  std::string error;
  if (!server.Open(config, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::thread serving([&] { server.Run(); });
  std::chrono::duration<double> elapsed{0};
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", server.socket_path().c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("cannot connect");
  } else {
    unsigned char request[16 + 8];
    channel::StoreLE32(request, channel::kRequestMagic);
    channel::StoreLE32(request + 4, fips_test ? qrngd::IOCTL_QRN_TEST_RANDOM_GENERATOR
                                              : qrngd::IOCTL_QRN_GET_RANDOM_NUMBER);
    channel::StoreLE32(request + 8, 8);
    channel::StoreLE32(request + 12, 8);
    channel::StoreLE32(request + 16, 0xFFFF);
    channel::StoreLE32(request + 20, 0);
    unsigned char answer[channel::kMaxAnswerPacket];
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
          ::recv(fd, answer, sizeof answer, 0) <= 0) {
        state.SkipWithError("the round trip failed");
        break;
      }
    }
    elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations());
  }
  ::close(fd);
  server.Stop();
  serving.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (state.iterations() > 0) {
    ReportShare(state, elapsed.count() / static_cast<double>(state.iterations()),
                fips_test ? fips::kBlockBytes : 4);
  }
  state.SetLabel(std::string(fips_test ? "FIPS test, " : "random number, ") + SourceLabel(which));
}

BENCHMARK(BM_ChannelRequest)->ArgsProduct({{0, 1}, {0, 1, 2}})->UseRealTime();

// The tests alone on random bytes, in pieces of the given size.
void BM_HealthTests(benchmark::State& state) {
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> data(1 << 20);
  uint64_t x = 1;
  for (auto& b : data) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<unsigned char>(x >> 56);
  }
  health::Tests tests(health::CutoffsFor(8));
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + piece > data.size()) at = 0;
    benchmark::DoNotOptimize(tests.Run(&data[at], piece));
    at += piece;
  }
  state.SetBytesProcessed(state.iterations() * piece);
}
BENCHMARK(BM_HealthTests)->Arg(4)->Arg(2500)->Arg(65536);

// 1 GiB of good samples from a fixed seed (xoshiro256**) gives no failure at H = 8. With a
// false-alarm probability of 2^-30 per sample and test, about a quarter of a repetition count
// alarm is to be expected in 2^30 samples: a fixed seed keeps the run repeatable.
void BM_LongGoodStream(benchmark::State& state) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kTotal = std::size_t{1} << 30;
  std::vector<unsigned char> chunk(kChunk);
  for (auto _ : state) {
    uint64_t s[4] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 1};
    auto rotl = [](uint64_t v, int k) { return (v << k) | (v >> (64 - k)); };
    health::Tests tests(health::CutoffsFor(8));
    uint64_t rct = 0, apt = 0;
    for (std::size_t done = 0; done < kTotal; done += kChunk) {
      for (std::size_t i = 0; i < kChunk; i += 8) {
        uint64_t r = rotl(s[1] * 5, 7) * 9;
        uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        std::memcpy(&chunk[i], &r, 8);
      }
      health::Result result = tests.Run(chunk.data(), chunk.size());
      rct += result.repetition_count;
      apt += result.adaptive_proportion;
    }
    state.counters["repetition_count_failures"] = static_cast<double>(rct);
    state.counters["adaptive_proportion_failures"] = static_cast<double>(apt);
    if (rct != 0 || apt != 0) state.SkipWithError("a good stream failed the health tests");
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_LongGoodStream)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
