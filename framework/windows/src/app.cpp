// CWinApp and the framework's entry: the application object, its names and help file taken from
// the executable, the run of InitInstance, and the application's message boxes (DoMessageBox,
// AfxMessageBox for a string of the string table).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/windows/private/app.h"
#include "framework/windows/private/modal.h"
#include "framework/windows/private/resources.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"

namespace {

#define AFX_IDS_APP_TITLE 0xE000

char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void Release(LPCSTR& p) {
  std::free(const_cast<char*>(p));
  p = nullptr;
}

// The window's pixels go to the X server through the connection itself, not through a shared
// memory segment: with a segment, each paint of a region that was sent to the server before
// first waits for a round trip to it, and a worker's counters repaint the same few controls many
// times a second. The pixels are the same either way. Told to Qt's X connection only, not to the
// programs this one starts.
constexpr const char kNoSharedMemory[] = "QT_XCB_NO_MITSHM";

std::string ModulePath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (n == 0 || n >= sizeof(path)) return std::string();
  return std::string(path, n);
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
  fw::SetCurrentApp(this);
}

CWinApp::~CWinApp() {
  Release(m_pszAppName);
  Release(m_pszExeName);
  Release(m_pszHelpFilePath);
  Release(m_pszProfileName);
  if (AfxGetApp() == this) fw::SetCurrentApp(nullptr);
}

void CWinApp::SetNamesFromModule() {
  std::string path = ModulePath();
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(path.c_str(), drive, dir, fname, ext);
  if (m_hInstance == nullptr) m_hInstance = GetModuleHandleA(nullptr);
  if (m_pszExeName == nullptr) m_pszExeName = Dup(fname);
  if (m_pszAppName == nullptr) {
    const std::string* title = fw::FindStringResource(AFX_IDS_APP_TITLE);
    m_pszAppName = Dup(title != nullptr ? *title : std::string(fname));
  }
  if (m_pszHelpFilePath == nullptr && !path.empty()) {
    // The executable's path with its extension replaced by (or extended with) ".HLP".
    std::string base = path.substr(0, path.size() - std::strlen(ext));
    m_pszHelpFilePath = Dup(base + ".HLP");
  }
  if (m_pszProfileName == nullptr) m_pszProfileName = Dup(std::string(fname) + ".INI");
}

BOOL CWinApp::InitApplication() {
  return TRUE;
}
BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::Run() {
  if (m_pMainWnd == nullptr || !fw::IsLive(m_pMainWnd->m_hWnd)) return ExitInstance();
  fw::SetMessageLoopRunning(true);
  QApplication::exec();
  fw::SetMessageLoopRunning(false);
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
      case MB_ABORTRETRYIGNORE:
      case MB_RETRYCANCEL:
        break;
      default:
        break;
    }
  }
  HWND owner = fw::OnUi([] { return fw::MessageBoxOwner(); });
  return ::MessageBoxA(owner, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  HWND main = fw::OnUi([&]() -> HWND {
    return m_pMainWnd != nullptr && fw::IsLive(m_pMainWnd->m_hWnd) ? m_pMainWnd->m_hWnd : nullptr;
  });
  ::WinHelpA(main, m_pszHelpFilePath, nCmd, dwData);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return fw::OnUi([&] { return fw::IconFor(static_cast<int>(nIDResource)); });
}

HICON CWinApp::LoadIcon(LPCSTR lpszResourceName) const {
  // Only numbered icons (MAKEINTRESOURCE) exist in the compiled resources.
  ULONG_PTR value = reinterpret_cast<ULONG_PTR>(lpszResourceName);
  if (value > 0xFFFF) return nullptr;
  return LoadIcon(static_cast<UINT>(value));
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  const std::string* text = fw::FindStringResource(nIDPrompt);
  return AfxMessageBox(text != nullptr ? text->c_str() : "", nType,
                       nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

int AfxWinMain(int argc, char** argv) {
  static int s_argc;
  s_argc = argc;
  const bool plainTransfer = !qEnvironmentVariableIsSet(kNoSharedMemory);
  if (plainTransfer) qputenv(kNoSharedMemory, "1");
  QApplication qapp(s_argc, argv);
  if (plainTransfer) qunsetenv(kNoSharedMemory);  // the connection is open
  fw::InitQt();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    std::fprintf(stderr, "The program has no application object.\n");
    return 1;
  }
  app->SetNamesFromModule();
  int code;
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    code = app->ExitInstance();
  } else {
    code = app->Run();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}
