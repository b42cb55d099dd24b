// The program's application object as the framework's calls find it: its pointer, its main
// window, its names, and what the end of the main window does to its message loop.
#include <QCoreApplication>

#include "framework/windows/afxwin.h"
#include "framework/windows/private/app.h"

namespace {

CWinApp* g_app = nullptr;
bool g_running = false;  // Run's message loop is active

}  // namespace

namespace fw {

void SetCurrentApp(CWinApp* app) {
  g_app = app;
}

void SetMessageLoopRunning(bool running) {
  g_running = running;
}

void MainWindowGone(CWnd* wnd) {
  if (g_app != nullptr && g_app->m_pMainWnd == wnd) {
    g_app->m_pMainWnd = nullptr;
    if (g_running) QCoreApplication::quit();
  }
}

}  // namespace fw

CWinApp* AfxGetApp() {
  return g_app;
}

CWnd* AfxGetMainWnd() {
  return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName() {
  if (g_app != nullptr && g_app->m_pszAppName != nullptr) return g_app->m_pszAppName;
  return "";
}

HINSTANCE AfxGetInstanceHandle() {
  return g_app != nullptr && g_app->m_hInstance != nullptr ? g_app->m_hInstance
                                                           : GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  return AfxGetInstanceHandle();
}

BOOL AfxHelpEnabled() {
  if (g_app == nullptr) return FALSE;
  AFX_CMDHANDLERINFO info{};
  return g_app->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, &info);
}
