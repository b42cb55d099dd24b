// What the shell's and the viewer's GUI tests share: a fixture that starts the framework and gives
// each test a device that has not been opened yet, and the running of the main sheet with a
// callback that looks at it while it is shown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/windows/testing/testing.h"
#include "tests/support/DriverTesting.h"
#include "ui/sheet/ModalShapePropSheet.h"

namespace shell_test {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::InitFramework();
    test_support::ResetDevice();
  }
  void TearDown() override {
    test_support::ClearModalCallbacks();
    test_support::ResetDevice();
  }
};

// Runs a main sheet modally and calls fn once it is shown. fn dismisses the sheet through one of
// the ways a user has (and says so with Dismissed); a sheet that fn leaves open is ended, so a
// failed expectation cannot leave the test waiting.
class SheetRun {
 public:
  explicit SheetRun(std::function<void(SheetRun&)> fn) : m_fn(std::move(fn)) {}

  void Run() {
    test_support::OnNextModal([this](CWnd*) {
      m_fn(*this);
      if (!m_bDismissed) m_sheet.EndDialog(IDCANCEL);
    });
    m_sheet.DoModal();
  }

  CModalShapePropSheet& Sheet() { return m_sheet; }
  CWnd* Page(int n) { return m_sheet.GetPage(n); }
  void Dismissed() { m_bDismissed = true; }

 private:
  std::function<void(SheetRun&)> m_fn;
  CModalShapePropSheet m_sheet;
  bool m_bDismissed = false;
};

// The text of a control of a page.
inline std::string ItemText(CWnd* pPage, int nID) {
  return test_support::Text(pPage->GetDlgItem(nID));
}

// The log file in the current folder, flushed first, byte for byte.
std::string ReadLog();

// A rectangle of a child in its parent's client coordinates.
RECT ClientRectOf(CWnd* pParent, CWnd* pChild);

}  // namespace shell_test

namespace shell_test {

// One start of the recording notepad (tests/viewer/RecordingNotepad.cpp).
struct ViewerRecord {
  int pid = 0;
  std::string args;  // its arguments, joined with '|'
  std::string cwd;
  std::string inherited;  // the files it inherited open, joined with '|'
  bool found = false;     // whether it found the file named by its first argument
  std::string content;    // that file's bytes when it started
};

// A Windows directory (WINDIR) for the test's lifetime whose notepad.exe is the recording
// notepad, or that has no notepad at all. Recorders still running at the end are ended.
class RecordingWindowsDir {
 public:
  enum Notepad { kRecording, kRecordingThatExits, kNone };
  explicit RecordingWindowsDir(Notepad notepad = kRecording, const std::string& dir = "");
  ~RecordingWindowsDir();
  RecordingWindowsDir(const RecordingWindowsDir&) = delete;
  RecordingWindowsDir& operator=(const RecordingWindowsDir&) = delete;

  const std::string& Path() const { return m_path; }
  // The records so far, oldest first.
  std::vector<ViewerRecord> Records() const;
  // Waits (serving the window system) until there are n records; false after 10 seconds.
  bool WaitForRecords(std::size_t n) const;

 private:
  std::string m_path;
  std::string m_records;
  bool m_bOwnPath;
  std::string m_oldWindir, m_oldRecorderDir, m_oldExit;
  bool m_bHadWindir, m_bHadRecorderDir, m_bHadExit;
};

// Whether the process is still running (not ended and not a zombie).
bool ProcessRunning(int pid);
// Waits until the process is no longer running; false after 10 seconds.
bool WaitForProcessEnd(int pid);

}  // namespace shell_test
