// WinHelpA: the help engine's stand-in. A topic request starts the help viewer that lies beside
// the running executable, `helpview FILE CONTEXT`, in place of one this program started before;
// HELP_QUIT ends the viewer that this program started.
#include <cstring>
#include <mutex>
#include <string>

#include "framework/windows/private/hooks.h"
#include "framework/windows/private/window.h"

namespace {

std::mutex g_helpMutex;
HANDLE g_viewer = nullptr;  // process of the viewer started last, until it is ended

void EndViewer() {
  if (g_viewer == nullptr) return;
  TerminateProcess(g_viewer, 0);
  CloseHandle(g_viewer);
  g_viewer = nullptr;
}

std::string ViewerPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return std::string();
  std::string s(path, n);
  size_t slash = s.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return s.substr(0, slash + 1) + "helpview";
}

BOOL StartViewer(LPCSTR lpszHelp, ULONG_PTR context) {
  if (lpszHelp == nullptr || *lpszHelp == '\0') return FALSE;
  std::string file = lpszHelp;
  for (char& c : file)
    if (c == '\\') c = '/';
  // The command line is split by the Windows rules: a quote inside a name cannot be passed on.
  if (file.find('"') != std::string::npos) return FALSE;
  std::string viewer = ViewerPath();
  if (viewer.empty() || viewer.find('"') != std::string::npos) return FALSE;
  DWORD attributes = GetFileAttributesA(viewer.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return FALSE;
  std::string command = "\"" + viewer + "\" \"" + file + "\" " + std::to_string(context);
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  EndViewer();
  if (!CreateProcessA(viewer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return FALSE;
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  g_viewer = pi.hProcess;
  return TRUE;
}

}  // namespace

namespace fw {

constinit std::atomic<WinHelpHook> g_winHelpHook{nullptr};

HANDLE StartedHelpViewer() {
  std::lock_guard lock(g_helpMutex);
  return g_viewer;
}

}  // namespace fw

BOOL WINAPI WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  if (fw::WinHelpHook hook = fw::g_winHelpHook.load();
      hook != nullptr && hook(hWndMain, lpszHelp, uCommand, dwData))
    return TRUE;
  std::lock_guard lock(g_helpMutex);
  switch (uCommand) {
    case HELP_QUIT:
      EndViewer();
      return TRUE;
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
      return StartViewer(lpszHelp, dwData);
    case HELP_CONTENTS:
    case HELP_FINDER:
      return StartViewer(lpszHelp, 0);
    default:
      return FALSE;
  }
}
