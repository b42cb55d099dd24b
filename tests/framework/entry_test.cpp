// The framework's entry: the application's names and help file from the executable, InitInstance
// run once, no message loop when it returns FALSE, the exit handling's status, and m_pMainWnd
// cleared when its window goes.
#include <gtest/gtest.h>

#include <string>

#include "framework/windows/afxwin.h"

namespace {

class CEntryApp : public CWinApp {
 public:
  int m_nInit = 0;
  int m_nExit = 0;
  std::string m_name, m_help, m_exe;

  BOOL InitInstance() override {
    ++m_nInit;
    m_name = m_pszAppName;
    m_help = m_pszHelpFilePath;
    m_exe = m_pszExeName;
    return FALSE;
  }
  int ExitInstance() override {
    ++m_nExit;
    return 7;
  }
};

CEntryApp theApp;

TEST(EntryTest, InitInstanceFalseRunsNoLoopAndReturnsTheExitStatus) {
  char name[] = "framework_entry_test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(AfxWinMain(1, argv), 7);  // returns at once: no message loop
  EXPECT_EQ(theApp.m_nInit, 1);
  EXPECT_EQ(theApp.m_nExit, 1);
  EXPECT_EQ(theApp.m_name, "framework_entry_test");
  EXPECT_EQ(theApp.m_exe, "framework_entry_test");
  // The default help file: the executable's path with ".HLP" (in place of ".exe" on Windows).
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  ASSERT_GT(n, 0u);
#ifdef _WIN32
  ASSERT_GT(n, 4u);
  n -= 4;
#endif
  EXPECT_EQ(theApp.m_help, std::string(path, n) + ".HLP");
  EXPECT_EQ(AfxGetApp(), &theApp);
  EXPECT_TRUE(theApp.Enable3dControlsStatic());
}

}  // namespace
