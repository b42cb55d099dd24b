// Launching and ending the log viewer (see LogViewer.h).
#include "log/viewer/LogViewer.h"

#include <cstring>

#include "framework/windows/winuser.h"
#include "log/LogFile.h"

PROCESS_INFORMATION g_piViewer = {};

namespace {

const char kNotepad[] = "\\notepad.exe";
const char kLogArgument[] = " probix.log";

// Fills the application name and the command line, each in a MAX_PATH buffer. FALSE when the
// Windows directory cannot be read or leaves no room for the names: the launch then fails the
// way a failed CreateProcessA does.
BOOL BuildNotepadCommand(char (&szApplication)[MAX_PATH], char (&szCommandLine)[MAX_PATH]) {
  char szWindows[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(szWindows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  szWindows[n] = '\0';
  if (n + (sizeof(kNotepad) - 1) + (sizeof(kLogArgument) - 1) >= MAX_PATH) return FALSE;
  std::memcpy(szApplication, szWindows, n);
  std::memcpy(szApplication + n, kNotepad, sizeof(kNotepad));
  const std::size_t nApplication = n + sizeof(kNotepad) - 1;
  std::memcpy(szCommandLine, szApplication, nApplication);
  std::memcpy(szCommandLine + nApplication, kLogArgument, sizeof(kLogArgument));
  return TRUE;
}

}  // namespace

BOOL LaunchLogViewer(CWnd* pOwner, BOOL bTestsRunning) {
  if (bTestsRunning && theLogFile.m_bOpen) {
    pOwner->MessageBox("Log file is in use.\nPlease STOP running the tests to open the log file.",
                       "Vantrel Security Driver", MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }

  STARTUPINFOA si;
  std::memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;

  // A file error here leaves through the framework, which reports it; no viewer is started.
  theLogFile.Flush();

  char szApplication[MAX_PATH];
  char szCommandLine[MAX_PATH];
  const BOOL bNamed = BuildNotepadCommand(szApplication, szCommandLine);

  theLogFile.Close();

  PROCESS_INFORMATION pi = {};
  if (bNamed && CreateProcessA(szApplication, szCommandLine, nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    pi.hThread = nullptr;
    // The viewer launched before is no longer tracked; its handle is released rather than kept
    // until the process ends, so repeated clicks hold one handle at most.
    if (g_piViewer.hProcess != nullptr) CloseHandle(g_piViewer.hProcess);
    g_piViewer = pi;
  }

  theLogFile.OpenLog(FALSE);
  return FALSE;
}

void EndLogViewer(CWnd* pPage) {
  pPage->WinHelp(0, HELP_QUIT);
  if (g_piViewer.hProcess != nullptr) TerminateProcess(g_piViewer.hProcess, 0);
}
