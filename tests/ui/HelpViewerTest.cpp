// The help viewer as the help engine starts it: "helpview FILE CONTEXT" shows a window and keeps
// it up, for the program's help file with backslashes in its path, for a context the file does
// not have, and for a file that does not exist.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// True when the viewer is still up after a second (it has not crashed or given up).
bool StaysUp(const std::string& file, const std::string& context) {
  const char* argv[] = {HELPVIEW_EXECUTABLE, file.c_str(), context.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, HELPVIEW_EXECUTABLE, nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0)
    return false;
  usleep(1000000);
  int status = 0;
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  if (running) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return running;
}

TEST(HelpViewer, ShowsAWindowForEveryKindOfRequest) {
  const std::string help = PROBIX_SOURCE_DIR "/Documents\\..\\documents\\probix.HLP";
  EXPECT_TRUE(StaysUp(help, "1"));
  EXPECT_TRUE(StaysUp(help, "999"));
  EXPECT_TRUE(StaysUp(PROBIX_SOURCE_DIR "/Documents/Missing.hlp", "1"));
}

}  // namespace
