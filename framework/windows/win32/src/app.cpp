// The application object and the framework's entry on Windows: the names from the executable's
// module, the run of InitInstance, the message loop, the framework's message boxes and the
// formatting of their texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "framework/windows/win32/src/internal.h"

namespace {

CWinApp* g_pApp = nullptr;

char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void Release(LPCSTR& p) {
  std::free(const_cast<char*>(p));
  p = nullptr;
}

std::string ModulePath() {
  char szPath[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(szPath, n);
}

void Format(char* out, int nMax, LPCSTR fmt, LPCSTR const* args, int nArgs) {
  if (out == nullptr || nMax <= 0) return;
  std::string s;
  for (const char* p = fmt != nullptr ? fmt : ""; *p != '\0'; ++p) {
    if (*p == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '1' < nArgs) {
      const char* a = args[p[1] - '1'];
      s += a != nullptr ? a : "";
      ++p;
    } else {
      s += *p;
    }
  }
  const std::size_t n =
      s.size() < static_cast<std::size_t>(nMax - 1) ? s.size() : static_cast<std::size_t>(nMax - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

}  // namespace

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(lpszAppName != nullptr ? Dup(lpszAppName) : nullptr),
      m_pszExeName(nullptr),
      m_pszHelpFilePath(nullptr),
      m_pszProfileName(nullptr),
      m_hInstance(nullptr),
      m_lpCmdLine(nullptr),
      m_nCmdShow(SW_SHOWNORMAL) {
  m_bAutoDelete = FALSE;
  g_pApp = this;
}

CWinApp::~CWinApp() {
  Release(m_pszAppName);
  Release(m_pszExeName);
  Release(m_pszHelpFilePath);
  Release(m_pszProfileName);
  if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::SetNamesFromModule() {
  const std::string path = ModulePath();
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(path.c_str(), drive, dir, fname, ext);
  if (m_hInstance == nullptr) m_hInstance = ::GetModuleHandleA(nullptr);
  if (m_pszExeName == nullptr) m_pszExeName = Dup(fname);
  if (m_pszAppName == nullptr) m_pszAppName = Dup(fname);
  if (m_pszHelpFilePath == nullptr && !path.empty())
    m_pszHelpFilePath = Dup(path.substr(0, path.size() - std::strlen(ext)) + ".HLP");
  if (m_pszProfileName == nullptr) m_pszProfileName = Dup(std::string(fname) + ".INI");
}

BOOL CWinApp::InitApplication() {
  return TRUE;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::Run() {
  if (m_pMainWnd == nullptr || !::IsWindow(m_pMainWnd->m_hWnd)) return ExitInstance();
  MSG msg;
  while (m_pMainWnd != nullptr && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (m_pMainWnd != nullptr && ::IsDialogMessageA(m_pMainWnd->m_hWnd, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return ExitInstance();
}

int CWinApp::ExitInstance() {
  return 0;
}

int CWinApp::DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT /*nIDPrompt*/) {
  if ((nType & MB_ICONMASK) == 0) {
    switch (nType & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        nType |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        nType |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  // The owner: the innermost modal dialog or sheet of this thread, which the activation need not
  // be on (another program's window may have it), else the thread's active window, else the
  // main window.
  HWND hOwner = fw32::CurrentModalWindow();
  if (hOwner != nullptr && ::GetWindowThreadProcessId(hOwner, nullptr) != ::GetCurrentThreadId())
    hOwner = nullptr;
  if (hOwner == nullptr) hOwner = ::GetActiveWindow();
  if (hOwner == nullptr && m_pMainWnd != nullptr) hOwner = m_pMainWnd->m_hWnd;
  return ::MessageBoxA(hOwner, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  HWND hMain = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
  fw32::WinHelp(hMain, m_pszHelpFilePath, nCmd, dwData);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  std::string image;
  if (fw32::HookedResource(fw::ResourceKind::Icon, nIDResource, &image)) {
    // One icon per identifier, as the system's LoadIcon shares the icons it loads.
    static std::mutex lock;
    static auto* icons = new std::map<UINT, HICON>;
    std::lock_guard<std::mutex> guard(lock);
    HICON& h = (*icons)[nIDResource];
    if (h == nullptr)
      h = ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()),
                                     static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0, 0,
                                     LR_DEFAULTCOLOR | LR_DEFAULTSIZE);
    return h;
  }
  return ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nIDResource));
}

HICON CWinApp::LoadIcon(LPCSTR lpszResourceName) const {
  return ::LoadIconA(::GetModuleHandleA(nullptr), lpszResourceName);
}

CWinApp* AfxGetApp() {
  return g_pApp;
}

CWnd* AfxGetMainWnd() {
  return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName() {
  return g_pApp != nullptr && g_pApp->m_pszAppName != nullptr ? g_pApp->m_pszAppName : "";
}

HINSTANCE AfxGetInstanceHandle() {
  return ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  return ::GetModuleHandleA(nullptr);
}

BOOL AfxHelpEnabled() {
  if (g_pApp == nullptr) return FALSE;
  AFX_CMDHANDLERINFO info = {};
  return g_pApp->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, &info);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  if (g_pApp != nullptr) return g_pApp->DoMessageBox(lpszText, nType, nIDHelp);
  return ::MessageBoxA(::GetActiveWindow(), lpszText, "", nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  char szText[1024] = "";
  ::LoadStringA(::GetModuleHandleA(nullptr), nIDPrompt, szText, sizeof(szText));
  return AfxMessageBox(szText, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

void AfxFormatString1(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1) {
  LPCSTR args[] = {lpsz1};
  Format(lpszResult, nMax, lpszFormat, args, 1);
}

void AfxFormatString2(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1, LPCSTR lpsz2) {
  LPCSTR args[] = {lpsz1, lpsz2};
  Format(lpszResult, nMax, lpszFormat, args, 2);
}

int AfxWinMain(int, char**) {
  fw32::SetUiThread();
  // The common controls' classes (the sheet's tab control). InitCommonControls is in every
  // version of the library, the oldest included, which the program must still load on to tell
  // the user that it is too old.
  ::InitCommonControls();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    std::fprintf(stderr, "The program has no application object.\n");
    return 1;
  }
  app->SetNamesFromModule();
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}
