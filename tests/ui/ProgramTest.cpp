// The probix executable itself: its own global objects write the start-up lines to the log in
// its current folder, in their fixed order, whatever the driver's state.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"

extern char** environ;

namespace {

// Runs probix in the current folder with the common-controls library missing, so that it ends
// after its start-up without showing a window. Returns its exit status, or -1 when it had to be
// killed after 30 seconds.
int RunProbixWithoutWindow() {
  test_support::ScopedEnv missing("WIN32_COMCTL32", "missing");
  test_support::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const char* argv[] = {PROBIX_EXECUTABLE, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, PROBIX_EXECUTABLE, nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0)
    return -2;
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

const char kDatePattern[] =
    "(January|February|March|April|May|June|July|August|September|October|November|December) "
    "[0-3][0-9] [0-9]{4}, [01][0-9]:[0-5][0-9] (AM|PM) \r\n";

// The separator block, as a pattern.
std::string Separator() { return "\r\n\\*{100}\r\n\r\n"; }

TEST(Program, WithTheDriverPresentLogsTheStartUpBlockOnly) {
  test_support::ScriptedDevice device;
  test_support::TempWorkingDir dir;
  ASSERT_GE(RunProbixWithoutWindow(), 0);
  const std::string log = dir.ReadFile("Probix.log");
  EXPECT_TRUE(std::regex_match(
      log, std::regex(Separator() + kDatePattern + "Probix Initialization Completed\r\n")))
      << log;
  EXPECT_GE(device.Connections(), 1u);  // the start-up's presence check
}

TEST(Program, WithTheDriverAbsentLogsItsAbsenceAndAppendsToAnExistingLog) {
  test_support::ScriptedDevice device;
  device.Stop();
  test_support::TempWorkingDir dir;
  {
    std::ofstream old(dir.File("Probix.log"), std::ios::binary);
    old << "earlier\r\n";
  }
  ASSERT_GE(RunProbixWithoutWindow(), 0);
  const std::string log = dir.ReadFile("Probix.log");
  EXPECT_TRUE(
      std::regex_match(log, std::regex("earlier\r\n" + Separator() + kDatePattern + Separator() +
                                       "Vantrel Security Driver not started\r\n"
                                       "Probix Initialization Completed\r\n")))
      << log;
}

}  // namespace
