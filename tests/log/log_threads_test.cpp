// CLogFile shared by the user-interface thread and the test thread: lines stay whole while the
// log is flushed, closed and reopened, and lines written after a close are dropped. The sanitizer
// runs of these tests check that no access races.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "log/LogFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempWorkingDir.h"

namespace {

using test_support::HasBareLf;
using test_support::ReadBytes;
using test_support::TempWorkingDir;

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
  TempWorkingDir dir;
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

// The log is closed while the test thread logs, as at exit: the line in progress is finished
// first, and the thread's later lines are dropped without harm.
TEST(LogThreads, LinesAfterTheCloseAreDropped) {
  TempWorkingDir dir;
  auto log = std::make_unique<CLogFile>();
  std::atomic<int> steps{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int step = 1; !stop; ++step) {
      WriteStep(*log, step);
      steps = step;
    }
  });
  while (steps < 2000) std::this_thread::yield();
  log->Close();
  const std::string closed = ReadBytes(dir.File("Probix.log"));
  const int stepsAtClose = steps;
  while (steps < stepsAtClose + 2000) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_TRUE(log->m_bOpen);
  log.reset();
  EXPECT_EQ(ReadBytes(dir.File("Probix.log")), closed);
  EXPECT_GT(closed.size(), 2000u * 60u);
  ExpectWholeLines(closed);
}

TEST(LogThreads, DestructionWritesOutTheBuffer) {
  TempWorkingDir dir;
  auto log = std::make_unique<CLogFile>();
  wsprintfA(log->m_szLine, "last words");
  log->WriteLine();
  EXPECT_EQ(ReadBytes(dir.File("Probix.log")), "");
  log.reset();
  EXPECT_EQ(ReadBytes(dir.File("Probix.log")), "last words\r\n");
}

}  // namespace
