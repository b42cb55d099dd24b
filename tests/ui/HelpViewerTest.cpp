// The help viewer as the help engine starts it: "helpview FILE CONTEXT" opens the topic with that
// context number, for the program's help file named with backslashes and in another case, falls
// back to the first topic for a context the file does not have, and says so when the file does
// not exist; in every case the window stays up for the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"

extern char** environ;

namespace {

// Starts the viewer, waits for what it shows, checks that it stays up, and ends it. Returns what
// it showed ("" when it showed nothing or did not stay up).
std::string Shown(const std::string& file, const std::string& context) {
  const std::string dir = test_support::MakeTempDirectory("probix-helpview");
  const std::string report = dir + "/shown.txt";
  test_support::ScopedEnv reportTo("PROBIX_HELPVIEW_REPORT", report.c_str());
  // The viewer is a real program: in a TSan build Qt's own races are waived for it, as they are
  // for the test binaries.
  const char* tsan = std::getenv("TSAN_OPTIONS");
  const std::string tsanOptions =
      std::string(tsan != nullptr ? tsan : "") + ":suppressions=" QT_TSAN_SUPPRESSIONS;
  test_support::ScopedEnv tsanFor("TSAN_OPTIONS", tsanOptions.c_str());
  const char* argv[] = {HELPVIEW_EXECUTABLE, file.c_str(), context.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, HELPVIEW_EXECUTABLE, nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0)
    return "";
  std::string shown;
  for (int i = 0; i < 1000 && shown.empty(); ++i) {
    usleep(10000);
    std::ifstream in(report, std::ios::binary);
    shown.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  usleep(200000);
  int status = 0;
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  if (running) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  test_support::RemoveTree(dir);
  return running ? shown : "";
}

TEST(HelpViewer, OpensTheAskedTopicOrSaysWhyNot) {
  const std::string help = PROBIX_SOURCE_DIR "/Documents\\..\\documents\\probix.HLP";
  EXPECT_EQ(Shown(help, "1"), "Probix: checking the random-number generator");
  EXPECT_EQ(Shown(help, "3"), "Running the tests");
  EXPECT_EQ(Shown(help, "999"), "Probix: checking the random-number generator");
  const std::string missing = PROBIX_SOURCE_DIR "/Documents/Missing.hlp";
  EXPECT_EQ(Shown(missing, "1"), "The help file " + missing + " cannot be opened.");
}

}  // namespace
