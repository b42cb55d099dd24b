// CLogFile shared by the user-interface thread and the test thread: lines stay whole while the
// log is flushed, closed and reopened, and a line written after the log was closed at exit is
// dropped. The sanitizer runs of these tests check that no access races.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/LogFile.h"
#include "tests/framework_files/work_dir.h"

namespace {

using test_files::HasBareLf;
using test_files::ReadBytes;
using test_files::WorkDir;

// The background loop's way of writing: a bare line end while the log is open, then a line.
void WriteStep(CLogFile& log, int step) {
  if (log.m_bOpen) log.WriteString("\n");
  wsprintfA(log.m_szLine, "Iteration %d: a line long enough to span a few buffer ends", step);
  log.WriteLine();
}

// Every line of the file is empty or one whole iteration line.
void ExpectWholeLines(const std::string& bytes) {
  EXPECT_FALSE(HasBareLf(bytes));
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "unterminated last line";
    std::string line = bytes.substr(at, end - at);
    if (!line.empty()) {
      EXPECT_EQ(line.rfind("Iteration ", 0), 0u) << line;
      EXPECT_NE(line.find("buffer ends"), std::string::npos) << line;
    }
    at = end + 2;
  }
}

TEST(LogThreads, LinesStayWholeWhileTheLogIsReopened) {
  WorkDir dir;
  CLogFile log;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int step = 1; !stop; ++step) WriteStep(log, step);
  });
  for (int i = 0; i < 200; ++i) {
    log.Flush();
    log.Close();
    log.OpenLog(FALSE);
  }
  stop = true;
  worker.join();
  log.Close();
  ExpectWholeLines(ReadBytes(dir.File("Probix.log")));
}

// The process ends while a test thread still logs: the log is closed on the way out and the
// thread's later lines are dropped. Runs in a child process.
[[noreturn]] void ExitWhileLogging() {
  static CLogFile log;  // destroyed at exit, like the program's own
  static std::atomic<int> steps{0};
  std::thread([] {
    for (int step = 1;; ++step) {
      WriteStep(log, step);
      steps = step;
    }
  }).detach();
  while (steps < 5000) std::this_thread::yield();
  std::exit(0);
}

TEST(LogThreadsDeathTest, ExitWhileATestThreadLogs) {
  WorkDir dir;
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares the working folder
  EXPECT_EXIT(ExitWhileLogging(), ::testing::ExitedWithCode(0), "");
  std::string bytes = ReadBytes(dir.File("Probix.log"));
  EXPECT_GT(bytes.size(), 5000u * 60u);
  ExpectWholeLines(bytes);
}

}  // namespace
