// What the Win32 backend tells and asks a test binary's library through the hooks of
// framework/windows/private/hooks.h, and the list of the modal windows that it keeps for them.
#include <algorithm>
#include <vector>

#include "framework/windows/win32/src/internal.h"

constinit std::atomic<fw::WinHelpHook> fw::g_winHelpHook{nullptr};
constinit std::atomic<fw::ModalShownHook> fw::g_modalShownHook{nullptr};
constinit std::atomic<fw::ResourceHook> fw::g_resourceHook{nullptr};

namespace fw32 {
namespace {

std::mutex g_modalLock;
std::vector<HWND>& Modals() {
  static auto* modals = new std::vector<HWND>;
  return *modals;
}

}  // namespace

void ModalShown(CWnd* wnd) {
  CWndState& st = CWndAccess::State(wnd);
  if (!st.modal || st.hModalShown != nullptr) return;
  st.hModalShown = wnd->m_hWnd;
  {
    std::lock_guard<std::mutex> lock(g_modalLock);
    Modals().push_back(st.hModalShown);
  }
  if (fw::ModalShownHook hook = fw::g_modalShownHook.load()) hook(wnd->m_hWnd);
}

void ModalEnded(CWnd* wnd) {
  CWndState& st = CWndAccess::State(wnd);
  const HWND h = st.hModalShown;
  st.modal = false;
  st.hModalShown = nullptr;
  if (h == nullptr) return;
  std::lock_guard<std::mutex> lock(g_modalLock);
  auto& m = Modals();
  auto it = std::find(m.rbegin(), m.rend(), h);
  if (it != m.rend()) m.erase(std::next(it).base());
}

HWND CurrentModalWindow() {
  std::lock_guard<std::mutex> lock(g_modalLock);
  return Modals().empty() ? nullptr : Modals().back();
}

bool HookedResource(fw::ResourceKind kind, UINT id, std::string* pData) {
  fw::ResourceHook hook = fw::g_resourceHook.load();
  return hook != nullptr && hook(kind, id, pData);
}

BOOL WinHelp(HWND hWnd, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  if (fw::WinHelpHook hook = fw::g_winHelpHook.load();
      hook != nullptr && hook(hWnd, lpszHelp, uCommand, dwData))
    return TRUE;
  return ::WinHelpA(hWnd, lpszHelp, uCommand, dwData);
}

}  // namespace fw32
