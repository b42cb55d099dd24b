// The help engine's stand-in: HELP_CONTEXT starts `helpview FILE CONTEXT` from the directory of
// the running executable (FILE with slashes for backslashes), a second request replaces the
// viewer, HELP_QUIT ends the viewer this program started, and without a viewer program nothing
// starts. The test runs a copy of this binary beside a fake viewer script.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/windows/afxwin.h"
#include "framework/windows/testing/testing.h"

namespace fs = std::filesystem;

namespace {

const char kChild[] = "FW_WINHELP_CHILD";

// The Linux backend's help engine starts helpview; on Windows WinHelpA is the system's, whose
// viewer (Wine's winhlp32) is no program of ours to stand in for.
#ifndef _WIN32

std::string ReadWhenThere(const fs::path& p) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(p);
    std::string s;
    if (in && std::getline(in, s) && !s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::string();
}

// Gone, or a zombie that nobody has reaped yet.
bool Ended(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(WinHelpTest, ViewerBesideTheExecutableIsStartedReplacedAndEnded) {
  if (std::getenv(kChild) != nullptr) GTEST_SKIP();
  fs::path dir = fs::path(::testing::TempDir()) / ("fw_winhelp_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::read_symlink("/proc/self/exe"), dir / "fwhelp_copy");
  {
    std::ofstream script(dir / "helpview");
    script << "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "echo \"$1|$2|$#\" > \"$d/args$$.txt\"\n"
              "echo $$ >> \"$d/pids.txt\"\n"
              "exec sleep 60\n";
  }
  fs::permissions(dir / "helpview", fs::perms::owner_all);
  std::string command = std::string(kChild) + "=1 QT_QPA_PLATFORM=offscreen '" +
                        (dir / "fwhelp_copy").string() + "' --gtest_filter='WinHelpChild.*' > '" +
                        (dir / "out.txt").string() + "' 2>&1";
  int rc = std::system(command.c_str());
  std::ifstream out(dir / "out.txt");
  std::stringstream text;
  text << out.rdbuf();
  EXPECT_EQ(rc, 0) << text.str();
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
  fs::remove_all(dir);
}

TEST(WinHelpChild, RunsInTheCopy) {
  if (std::getenv(kChild) == nullptr) GTEST_SKIP();
  fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();

  EXPECT_TRUE(WinHelpA(nullptr, "D:\\Tools\\Bin\\..\\..\\Documents\\Probix.hlp", HELP_CONTEXT, 1));
  ASSERT_NE(test_support::HelpViewerProcess(), nullptr);
  std::string first = ReadWhenThere(dir / "pids.txt");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ReadWhenThere(dir / ("args" + first + ".txt")),
            "D:/Tools/Bin/../../Documents/Probix.hlp|1|2");

  // A second request replaces the viewer: the first one ends.
  EXPECT_TRUE(WinHelpA(nullptr, "/docs/other file.hlp", HELP_CONTEXT, 7));
  EXPECT_TRUE(Ended(std::stoi(first)));
  std::string second;
  for (int i = 0; i < 500 && second.empty(); ++i) {
    std::ifstream pids(dir / "pids.txt");
    std::string a, b;
    std::getline(pids, a);
    std::getline(pids, b);
    second = b;
    if (second.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(ReadWhenThere(dir / ("args" + second + ".txt")), "/docs/other file.hlp|7|2");

  EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_QUIT, 0));
  EXPECT_EQ(test_support::HelpViewerProcess(), nullptr);
  EXPECT_TRUE(Ended(std::stoi(second)));
  EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_QUIT, 0));  // nothing left to end

  // A name that the command line cannot carry, and no viewer program: nothing starts.
  EXPECT_FALSE(WinHelpA(nullptr, "a\"b.hlp", HELP_CONTEXT, 1));
  fs::remove(dir / "helpview");
  EXPECT_FALSE(WinHelpA(nullptr, "/docs/x.hlp", HELP_CONTEXT, 1));
  EXPECT_EQ(test_support::HelpViewerProcess(), nullptr);
}
#endif

TEST(WinHelpTest, RecorderTakesTheCallsOfPagesAndTheApplication) {
  if (std::getenv(kChild) != nullptr) GTEST_SKIP();
  test_support::InitFramework();
  test_support::WinHelpRecorder rec;
  CWinApp* app = AfxGetApp();
  ASSERT_NE(app, nullptr);
  app->WinHelp(1, HELP_CONTEXT);
  CWnd none;
  none.WinHelp(0, HELP_QUIT);
  auto calls = rec.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].file, app->m_pszHelpFilePath);
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 1u);
  EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_QUIT));
  EXPECT_EQ(calls[1].data, 0u);
  EXPECT_EQ(test_support::HelpViewerProcess(), nullptr);  // only recorded
}

}  // namespace
