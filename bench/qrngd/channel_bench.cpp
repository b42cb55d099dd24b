// Requests per second and latency of random-number requests through the device channel (the
// platform's CreateFileA and DeviceIoControl, as the application makes them) to a running
// qrngd, with 1, 4 and 16 client threads, each on its own handle. Prints requests per second
// and each thread's median and 99th-percentile latency (averaged over the threads).
//   qrngd_channel_bench [--source NAME] [benchmark options]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel/operations.h"
#include "platform/win32.h"

namespace {

pid_t g_daemon = -1;
std::string g_dir;

bool StartDaemon(const std::string& source) {
  char pattern[] = "/tmp/qrngd-bench.XXXXXX";
  g_dir = ::mkdtemp(pattern);
  std::string dev = g_dir + "/dev";
  ::setenv("QRNG_DEVICE_DIR", dev.c_str(), 1);
  g_daemon = ::fork();
  if (g_daemon == 0) {
    std::vector<std::string> args = {QRNGD_PATH, "--device-dir", dev};
    if (!source.empty()) args.insert(args.end(), {"--source", source});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QRNGD_PATH, argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    HANDLE h = CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void StopDaemon() {
  if (g_daemon > 0) {
    ::kill(g_daemon, SIGTERM);
    ::waitpid(g_daemon, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

void BM_RandomNumber(benchmark::State& state) {
  HANDLE h = CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the device");
    return;
  }
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  uint64_t failures = 0;
  for (auto _ : state) {
    uint32_t record[channel::kGetRandomNumber.record_size / 4] = {0xFFFF, 0};
    DWORD returned = 0;
    auto start = std::chrono::steady_clock::now();
    BOOL ok = DeviceIoControl(h, channel::kGetRandomNumber.code, record, sizeof record, record,
                              sizeof record, &returned, nullptr);
    auto end = std::chrono::steady_clock::now();
    if (!ok || record[0] != 0) ++failures;
    latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  CloseHandle(h);
  state.SetItemsProcessed(state.iterations());
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
      return latencies[std::min(latencies.size() - 1,
                                static_cast<std::size_t>(q * latencies.size()))];
    };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
  }
  state.counters["failures"] = benchmark::Counter(static_cast<double>(failures));
}
BENCHMARK(BM_RandomNumber)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (!StartDaemon(source)) {
    std::fprintf(stderr, "qrngd did not start\n");
    StopDaemon();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopDaemon();
  return 0;
}
