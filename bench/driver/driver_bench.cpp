// How fast QrnGetRandomNumber is through the driver daemon: calls per second and latency for 1, 2,
// 4, 8 and 16 threads of one process sharing the process's device handle, each as a ratio to one
// thread in the same run; one thread beside a bare SOCK_SEQPACKET ping-pong between two threads
// (the floor a request and its answer cannot go below); the same number of getrandom calls for 4
// bytes; and the system calls that one call makes once the device is open (counted with strace
// when it is installed).
//
//   driver_bench [benchmark options]    runs everything and prints the ratios
//   driver_bench --benchmark_filter='QrnGet|PingPong' --benchmark_repetitions=5
//                                        the threads' figures alone, medians of 5 runs
//   taskset -c 5 driver_bench --benchmark_filter='QrnGet.*threads:1$|PingPong'
//                                        one thread with the daemon on the same CPU: steadier
//                                        figures for comparing two builds' one-thread cost
// One thread's figures vary by 2x from run to run on a loaded machine, by whether the scheduler
// puts the daemon's thread on the caller's CPU; compare builds pinned, or over several runs.
//   QRNGD=/path/to/qrngd                 the daemon to start (default: the build tree's)
//   QRNGD_SOURCE=NAME                    its source (default getrandom: the channel is measured,
//                                        not the machine's generator, which may be slow and shared)
// Without a daemon it measures against the in-process scripted device and says so; its one
// server thread then serialises the threads, so the ratios mean little.
//
// Goals: 4 threads reach at least 3x the calls/s of one thread, 16 threads at least 6x.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/qrn.h"
#include "platform/channel/operations.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs fn once per iteration, timing each call; reports calls per second and the thread's
// median and 99th-percentile latency.
template <class Fn>
void Measure(benchmark::State& state, Fn fn) {
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(fn());
    auto stop = Clock::now();
    if (latencies.size() < latencies.capacity()) {
      latencies.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_us"] =
      benchmark::Counter(latencies[latencies.size() / 2], benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] =
      benchmark::Counter(latencies[latencies.size() * 99 / 100], benchmark::Counter::kAvgThreads);
}

void BM_QrnGetRandomNumber(benchmark::State& state) {
  uint32_t value = 0;
  QrnGetRandomNumber(&value);  // the device is open before the clock runs
  Measure(state, [&] {
    uint32_t status = QrnGetRandomNumber(&value);
    if (status != QRN_SUCCESS) state.SkipWithError("QrnGetRandomNumber failed");
    return value;
  });
}

void BM_getrandom4(benchmark::State& state) {
  uint32_t value = 0;
  Measure(state, [&] {
    if (::getrandom(&value, sizeof(value), 0) != sizeof(value)) {
      state.SkipWithError("getrandom failed");
    }
    return value;
  });
}

// One request of a random-number call's size and its answer over a socketpair, echoed by a second
// thread: what one DeviceIoControl costs without any driver behind it.
void BM_SeqpacketPingPong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = fds[1]] {
    unsigned char packet[64];
    for (;;) {
      ssize_t n = ::recv(fd, packet, sizeof(packet), 0);
      if (n <= 0) return;
      // The answer is 4 bytes shorter than the request (12-byte header against 16).
      if (::send(fd, packet, static_cast<size_t>(n) - 4, MSG_NOSIGNAL) < 0) return;
    }
  });
  unsigned char request[24] = {};
  unsigned char answer[64];
  Measure(state, [&] {
    ssize_t n = -1;
    if (::send(fds[0], request, sizeof(request), MSG_NOSIGNAL) == sizeof(request)) {
      n = ::recv(fds[0], answer, sizeof(answer), 0);
    }
    if (n != 20) state.SkipWithError("ping-pong failed");
    return n;
  });
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

BENCHMARK(BM_QrnGetRandomNumber)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->Threads(16)
    ->UseRealTime();
BENCHMARK(BM_SeqpacketPingPong)->UseRealTime();
BENCHMARK(BM_getrandom4)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// Keeps what the console shows, for the ratios at the end. With --benchmark_repetitions each
// figure is the median of the repetitions, so that one disturbed repetition does not decide.
class Recorder : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double rate = 0, p50 = 0, p99 = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      auto get = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
      };
      Result r{get("items_per_second"), get("p50_us"), get("p99_us")};
      std::vector<Result>& all = runs_[run.run_name.function_name][run.threads];
      all.push_back(r);
      results[run.run_name.function_name][run.threads] = Median(all);
    }
  }
  std::map<std::string, std::map<int64_t, Result>> results;

 private:
  static Result Median(std::vector<Result> all) {
    auto middle = [&](double Result::*field) {
      std::vector<double> v;
      for (const Result& r : all) v.push_back(r.*field);
      std::sort(v.begin(), v.end());
      return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    return {middle(&Result::rate), middle(&Result::p50), middle(&Result::p99)};
  }
  std::map<std::string, std::map<int64_t, std::vector<Result>>> runs_;
};

// The daemon, started on a private device directory for the length of the run.
class Daemon {
 public:
  bool Start(const std::string& path) {
    dir_ = test_support::MakeTempDirectory("qrngd-bench");
    ::setenv("QRNG_DEVICE_DIR", dir_.c_str(), 1);
    const char* source = std::getenv("QRNGD_SOURCE");
    std::vector<std::string> args = {path, "--source",
                                     source != nullptr && *source != '\0' ? source : "getrandom"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return false;
    }
    struct stat st {};
    for (int i = 0; i < 500; ++i) {
      if (::stat((dir_ + "/QRNGDEV").c_str(), &st) == 0) return true;
      ::usleep(10000);
    }
    return false;
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) test_support::RemoveTree(dir_);
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

std::string FindQrngd() {
  if (const char* env = std::getenv("QRNGD"); env != nullptr && *env != '\0') return env;
  for (const char* path : {QRNGD_BUILD_PATH, QRNGD_MAIN_PATH}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// The probe run under strace: one call to open the device, then `calls` more.
int SyscallProbe(long calls) {
  uint32_t value = 0;
  if (QrnGetRandomNumber(&value) != QRN_SUCCESS) return 1;
  for (long i = 0; i < calls; ++i) QrnGetRandomNumber(&value);
  return 0;
}

// System calls of a probe run with `calls` calls, by name, as strace -c counts them.
bool CountSyscalls(const std::string& strace, long calls, std::map<std::string, long>* counts) {
  std::string out = test_support::MakeTempDirectory("qrn-strace") + "/count";
  std::string self = "/proc/self/exe";
  char exe[4096] = {};
  ssize_t n = ::readlink(self.c_str(), exe, sizeof(exe) - 1);
  if (n <= 0) return false;
  std::vector<std::string> args = {strace,
                                   "-f",
                                   "-c",
                                   "-U",
                                   "name,calls",
                                   "-o",
                                   out,
                                   exe,
                                   "--syscall-probe",
                                   std::to_string(calls)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, strace.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    long count = 0;
    if (fields >> name >> count && name.find_first_not_of("-") != std::string::npos &&
        name != "syscall" && name != "total") {
      (*counts)[name] = count;
    }
  }
  test_support::RemoveTree(out.substr(0, out.rfind('/')));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !counts->empty();
}

void ReportSyscalls() {
  std::string strace;
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) strace = path;
  }
  if (strace.empty()) {
    std::printf("\nsystem calls per call: strace is not installed, not counted\n");
    return;
  }
  const long kCalls = 2000;
  std::map<std::string, long> base, many;
  if (!CountSyscalls(strace, 0, &base) || !CountSyscalls(strace, kCalls, &many)) {
    std::printf("\nsystem calls per call: strace could not trace the probe (ptrace refused?)\n");
    return;
  }
  std::printf("\nSystem calls per QrnGetRandomNumber once the device is open (%ld calls):\n",
              kCalls);
  double total = 0;
  double futex = 0;
  for (const auto& [name, count] : many) {
    long extra = count - (base.count(name) ? base[name] : 0);
    if (extra <= 0) continue;
    double per = static_cast<double>(extra) / kCalls;
    total += per;
    if (name == "futex") futex = per;
    std::printf("  %-12s %.3f\n", name.c_str(), per);
  }
  std::printf("  %-12s %.3f  (one DeviceIoControl: send the request, receive the answer)\n",
              "total", total);
  std::printf("  %s\n", futex == 0 ? "no futex: the call waits on no lock"
                                   : "futex calls: a lock was waited for");
}

// Threads sharing the one handle, each count against one thread of the same run.
void ReportScaling(const Recorder& recorder) {
  auto qrn = recorder.results.find("BM_QrnGetRandomNumber");
  if (qrn == recorder.results.end()) return;
  auto one = qrn->second.find(1);
  if (one == qrn->second.end() || one->second.rate <= 0) return;
  std::printf("\nQrnGetRandomNumber, threads of one process sharing its device handle:\n");
  std::printf("  %-8s %14s %12s %10s %10s\n", "threads", "calls/s", "x 1 thread", "p50 us",
              "p99 us");
  for (const auto& [threads, r] : qrn->second) {
    std::printf("  %-8lld %14.0f %12.2f %10.2f %10.2f\n", static_cast<long long>(threads), r.rate,
                r.rate / one->second.rate, r.p50, r.p99);
  }
  for (auto [threads, goal] : {std::pair<int64_t, double>{4, 3.0}, {16, 6.0}}) {
    auto it = qrn->second.find(threads);
    if (it == qrn->second.end()) continue;
    double ratio = it->second.rate / one->second.rate;
    std::printf("  goal %lld threads >= %.0fx one thread: %.2fx, %s\n",
                static_cast<long long>(threads), goal, ratio, ratio >= goal ? "met" : "NOT met");
  }
  auto floor = recorder.results.find("BM_SeqpacketPingPong");
  if (floor != recorder.results.end() && floor->second.count(1) && floor->second.at(1).p50 > 0) {
    const Recorder::Result& f = floor->second.at(1);
    std::printf(
        "  one thread against a bare SEQPACKET ping-pong: p50 %.2f us against %.2f us "
        "(%.2fx), calls/s %.0f against %.0f\n",
        one->second.p50, f.p50, one->second.p50 / f.p50, one->second.rate, f.rate);
  }
}

void ReportRatios(const Recorder& recorder) {
  auto qrn = recorder.results.find("BM_QrnGetRandomNumber");
  auto sys = recorder.results.find("BM_getrandom4");
  if (qrn == recorder.results.end() || sys == recorder.results.end()) return;
  std::printf("\nQrnGetRandomNumber against getrandom(4 bytes), same run:\n");
  std::printf("  %-8s %14s %14s %8s %10s %10s %8s\n", "threads", "qrn calls/s", "getrandom/s",
              "ratio", "qrn p50us", "sys p50us", "ratio");
  for (const auto& [threads, q] : qrn->second) {
    auto s = sys->second.find(threads);
    if (s == sys->second.end()) continue;
    std::printf("  %-8lld %14.0f %14.0f %8.3f %10.2f %10.2f %8.1f\n",
                static_cast<long long>(threads), q.rate, s->second.rate,
                s->second.rate > 0 ? q.rate / s->second.rate : 0.0, q.p50, s->second.p50,
                s->second.p50 > 0 ? q.p50 / s->second.p50 : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--syscall-probe") == 0) {
    return SyscallProbe(std::atol(argv[2]));
  }
  ::unsetenv("WIN32_OS_VERSION");

  Daemon daemon;
  std::unique_ptr<test_support::ScriptedDevice> scripted;
  std::string qrngd = FindQrngd();
  if (!qrngd.empty() && daemon.Start(qrngd)) {
    std::printf("device: qrngd (%s)\n", qrngd.c_str());
  } else {
    scripted = std::make_unique<test_support::ScriptedDevice>();
    scripted->Script(channel::kGetRandomNumber.code, test_support::Reply(QRN_SUCCESS, 0x12345678));
    std::printf("device: qrngd not available, in-process scripted device instead\n");
  }

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  ReportScaling(recorder);
  ReportRatios(recorder);
  ReportSyscalls();
  return 0;
}
