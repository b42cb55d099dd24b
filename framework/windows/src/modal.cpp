// The stack of modal windows, the owner that the framework's message boxes take from it (the
// innermost modal window, else the main window), and AfxMessageBox.
#include <QApplication>
#include <atomic>
#include <string>
#include <vector>

#include "framework/windows/afxwin.h"
#include "framework/windows/private/hooks.h"
#include "framework/windows/private/modal.h"
#include "framework/windows/private/uithread.h"

namespace fw {
namespace {

std::vector<HWND>& ModalStack() {
  static std::vector<HWND> stack;
  return stack;
}

}  // namespace

void PushModal(HWND h) {
  ModalStack().push_back(h);
}

void PopModal(HWND h) {
  std::erase(ModalStack(), h);
}

HWND CurrentModalWindow() {
  auto& s = ModalStack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (IsLive(*it)) return *it;
  return nullptr;
}

constinit std::atomic<ModalShownHook> g_modalShownHook{nullptr};

void ModalShown(HWND h) {
  if (ModalShownHook hook = g_modalShownHook.load()) hook(h);
}

HWND MessageBoxOwner() {
  if (HWND m = CurrentModalWindow()) return m;
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd != nullptr && IsLive(app->m_pMainWnd->m_hWnd))
    return app->m_pMainWnd->m_hWnd;
  // A modeless window that has the user's attention.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    if (HWND active = FromWidget(QApplication::activeWindow())) return TopLevel(active);
  return nullptr;
}

}  // namespace fw

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
  HWND owner = fw::OnUi([] { return fw::MessageBoxOwner(); });
  if ((nType & MB_ICONMASK) == 0 && (nType & MB_TYPEMASK) <= MB_OKCANCEL)
    nType |= MB_ICONEXCLAMATION;
  return ::MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}
