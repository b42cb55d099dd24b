// runner_bench: what a Continuous run of the RNG Tests page costs against the driver daemon, with
// the page in this process on Qt's offscreen platform (continuous_run measures the real program
// on a virtual display).
// Prints the steps per second (the loop's 10 ms wait caps it near 100), the CPU time per step in
// this process and in the daemon, and how long an event posted to the user-interface thread waits
// to be handled, idle and during the run.
//
//   runner_bench [--benchmark_...]
//   QRNGD=/path/to/qrngd     the daemon to start (default: the build tree's)
//   QRNGD_SOURCE=NAME        its source (default getrandom: the machine's hardware generator
//                            may be slow and shared, and the loop is measured, not the source)
//   RUNNER_BENCH_SECONDS=N   length of each run (default 3)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/windows/testing/testing.h"
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "runner/RunTest.h"
#include "tests/support/TempWorkingDir.h"
#include "ui/res/resource.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string FindQrngd() {
  if (const char* env = std::getenv("QRNGD"); env != nullptr && *env != '\0') return env;
  for (const char* path : {QRNGD_BUILD_PATH, QRNGD_MAIN_PATH}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// A private working folder (for Probix.log) and a daemon on a private device directory, made
// before the log and the monitor are built.
struct BenchProcess {
  BenchProcess() {
    devices = test_support::MakeTempDirectory("runner-bench-dev");
    ::setenv("QRNG_DEVICE_DIR", devices.c_str(), 1);
    qrngd = FindQrngd();
    if (qrngd.empty()) return;
    const char* env = std::getenv("QRNGD_SOURCE");
    std::string source = env != nullptr && *env != '\0' ? env : "getrandom";
    std::string option = "--source";
    char* argv[] = {qrngd.data(), option.data(), source.data(), nullptr};
    if (::posix_spawn(&pid, qrngd.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid = -1;
      return;
    }
    struct stat st {};
    for (int i = 0; i < 500 && ::stat((devices + "/QRNGDEV").c_str(), &st) != 0; ++i) {
      ::usleep(10000);
    }
  }
  ~BenchProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    test_support::RemoveTree(devices);
  }
  // The daemon's CPU time so far, in seconds (user and system, from /proc).
  double DaemonCpuSeconds() const {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(close + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (fields.size() < 13) return 0;  // utime and stime are fields 14 and 15 of the line
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  test_support::TempWorkingDir dir;
  std::string devices;
  std::string qrngd;
  pid_t pid = -1;
};

}  // namespace

static BenchProcess g_process;
CWinApp theApp;
CLogFile theLogFile;
CDriverMonitor theDriverMonitor;

namespace {

CPropertySheet* g_sheet = nullptr;
CRunTest* g_page = nullptr;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The user-interface thread's CPU time per second while it only serves and probes, measured by
// IdleUi and taken off its figure during the run.
double g_idleUiCpuPerSecond = 0;

double RunSeconds() {
  const char* env = std::getenv("RUNNER_BENCH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 3.0;
  return seconds > 0 ? seconds : 3.0;
}

// Runs the user-interface thread's event loop for the given time, as the program's modal loop
// does: it sleeps until an event comes, so that what it costs is the program's, not a poll's.
// Every 20 ms a timer posts an event and notes how long the event waited before it was handled,
// in microseconds.
std::vector<double> ServeAndProbe(double seconds) {
  std::vector<double> latencies;
  QEventLoop loop;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&latencies] {
    const auto posted = Clock::now();
    QMetaObject::invokeMethod(
        qApp,
        [posted, &latencies] {
          latencies.push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
        },
        Qt::QueuedConnection);
  });
  probe.start(20);
  QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), Qt::PreciseTimer,
                     &loop, &QEventLoop::quit);
  loop.exec();
  test_support::ProcessEvents();
  return latencies;
}

void SetLatencyCounters(benchmark::State& state, std::vector<double> latencies) {
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["ui_p50_us"] = latencies[latencies.size() / 2];
  state.counters["ui_p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["ui_max_us"] = latencies.back();
}

void BM_IdleUi(benchmark::State& state) {
  std::vector<double> latencies;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    latencies = ServeAndProbe(1.0);
    g_idleUiCpuPerSecond = ThreadCpuSeconds() - cpu0;
  }
  SetLatencyCounters(state, latencies);
}

void BM_ContinuousRun(benchmark::State& state) {
  std::vector<double> latencies;
  double steps = 0, elapsed = 0, cpu = 0, uiCpu = 0, daemonCpu = 0;
  for (auto _ : state) {
    test_support::Click(g_sheet, IDC_RUN_CONTINUOUS);
    const double cpu0 = ProcessCpuSeconds();
    const double ui0 = ThreadCpuSeconds();
    const double daemon0 = g_process.DaemonCpuSeconds();
    const auto t0 = Clock::now();
    test_support::Click(g_sheet, IDC_START);
    latencies = ServeAndProbe(RunSeconds());
    test_support::Click(g_sheet, IDC_STOP);
    while (!g_page->GetDlgItem(IDC_START)->IsWindowEnabled() || g_bTestsRunning.load()) {
      QEventLoop wait;
      QTimer::singleShot(1, &wait, &QEventLoop::quit);
      wait.exec();
    }
    elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    uiCpu = ThreadCpuSeconds() - ui0;
    cpu = ProcessCpuSeconds() - cpu0 - uiCpu;
    daemonCpu = g_process.DaemonCpuSeconds() - daemon0;
    steps = g_page->m_params.nRandomPass + g_page->m_params.nRandomFail;
    state.SetIterationTime(elapsed);
  }
  state.counters["steps"] = steps;
  state.counters["steps_per_s"] = elapsed > 0 ? steps / elapsed : 0;
  // The worker's side (every thread but the user-interface thread), and what serving the loop's
  // window calls adds on the user-interface thread.
  state.counters["loop_cpu_us_per_step"] = steps > 0 ? cpu * 1e6 / steps : 0;
  const double uiNet = std::max(0.0, uiCpu - g_idleUiCpuPerSecond * elapsed);
  state.counters["ui_cpu_us_per_step"] = steps > 0 ? uiNet * 1e6 / steps : 0;
  state.counters["daemon_cpu_us_per_step"] = steps > 0 ? daemonCpu * 1e6 / steps : 0;
  state.counters["failed_steps"] = g_page->m_params.nRandomFail;
  SetLatencyCounters(state, latencies);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("device: %s\n", g_process.pid > 0 ? ("qrngd (" + g_process.qrngd + ")").c_str()
                                                : "no qrngd found: every step fails");
  test_support::InitFramework();
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("IdleUi", BM_IdleUi)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ContinuousRun", BM_ContinuousRun)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);

  CPropertySheet sheet("runner_bench");
  CRunTest page;
  sheet.AddPage(&page);
  g_sheet = &sheet;
  g_page = &page;
  test_support::OnNextModal([&](CWnd* w) {
    benchmark::RunSpecifiedBenchmarks();
    test_support::PressKey(w, VK_ESCAPE);
  });
  sheet.DoModal();
  benchmark::Shutdown();
  std::printf(
      "The loop waits up to 10 ms before each step, so a run makes at most about 100 "
      "steps per second.\n");
  return 0;
}
