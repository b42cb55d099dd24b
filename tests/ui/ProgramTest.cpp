// The probix executable itself: its own global objects write the start-up lines to the log in
// its current folder, in their fixed order, whatever the driver's state.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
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

// Whether text is a date line: "%B %d %Y, %I:%M %p" in the default locale, one blank, CR LF.
bool IsDateLine(const std::string& text) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  for (const char* month : kMonths) {
    const std::string m = std::string(month) + " ";
    if (text.rfind(m, 0) != 0) continue;
    const std::string rest = text.substr(m.size());  // "dd yyyy, hh:mm AM \r\n"
    if (rest.size() != 20) return false;
    const char* digits = "01 3456, 89:bc";
    for (std::size_t i = 0; i < 14; ++i) {
      const bool digit = digits[i] != ' ' && digits[i] != ',' && digits[i] != ':';
      if (digit ? !std::isdigit(static_cast<unsigned char>(rest[i])) : rest[i] != digits[i])
        return false;
    }
    const std::string mark = rest.substr(14);
    return mark == " AM \r\n" || mark == " PM \r\n";
  }
  return false;
}

const std::string kSeparator = "\r\n" + std::string(100, '*') + "\r\n\r\n";

// Whether log is before, a date line, then after.
bool IsLogWithDate(const std::string& log, const std::string& before, const std::string& after) {
  if (log.size() < before.size() + after.size()) return false;
  if (log.compare(0, before.size(), before) != 0) return false;
  if (log.compare(log.size() - after.size(), after.size(), after) != 0) return false;
  return IsDateLine(log.substr(before.size(), log.size() - before.size() - after.size()));
}

TEST(Program, WithTheDriverPresentLogsTheStartUpBlockOnly) {
  test_support::ScriptedDevice device;
  test_support::TempWorkingDir dir;
  ASSERT_GE(RunProbixWithoutWindow(), 0);
  const std::string log = dir.ReadFile("Probix.log");
  EXPECT_TRUE(IsLogWithDate(log, kSeparator, "Probix Initialization Completed\r\n")) << log;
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
  EXPECT_TRUE(IsLogWithDate(log, "earlier\r\n" + kSeparator,
                            kSeparator + "Vantrel Security Driver not started\r\n"
                                         "Probix Initialization Completed\r\n"))
      << log;
}

}  // namespace
