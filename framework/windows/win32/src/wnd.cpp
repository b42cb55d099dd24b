// CWnd over a real HWND: the operations are the system's own calls on the handle, so a call from
// another thread reaches the window's thread the way Win32 carries it (a sent message), and a
// call on a window that is gone fails as the system's does.
#include <atomic>
#include <cstring>

#include "framework/windows/win32/src/internal.h"

namespace {

HWND Handle(const CWnd* w) {
  return std::atomic_ref<HWND>(const_cast<HWND&>(w->m_hWnd)).load(std::memory_order_acquire);
}

// Objects for windows that nobody attached (a sheet's tab control, a focus elsewhere), kept for
// the life of the program as the framework's temporary objects would be for a message.
std::mutex g_foreignLock;
std::map<HWND, std::unique_ptr<CWnd>>& Foreign() {
  static auto* foreign = new std::map<HWND, std::unique_ptr<CWnd>>;
  return *foreign;
}

}  // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(nullptr), m_pState(new CWndState) {}

CWnd::~CWnd() {
  fw32::Detach(this);
  delete m_pState;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* w = fw32::Lookup(hWnd)) return w;
  if (!::IsWindow(hWnd)) return nullptr;
  std::lock_guard<std::mutex> lock(g_foreignLock);
  auto& slot = Foreign()[hWnd];
  if (slot == nullptr || Handle(slot.get()) != hWnd) {
    slot = std::make_unique<CWnd>();
    fw32::Wrap(slot.get(), hWnd);
  }
  return slot.get();
}

int CWnd::GetDlgCtrlID() const {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return ::GetDlgCtrlID(h);
}

CWnd* CWnd::GetDlgItem(int nID) const {
  HWND hParent = Handle(this);
  HWND hChild = hParent != nullptr ? ::GetDlgItem(hParent, nID) : nullptr;
  std::lock_guard<std::mutex> lock(m_pState->childrenLock);
  auto it = m_pState->children.find(nID);
  // The window is gone or never had the control; an object made earlier stays, without its
  // window, for whoever kept it.
  if (hChild == nullptr) return nullptr;
  if (CWnd* attached = fw32::Lookup(hChild);
      attached != nullptr && (it == m_pState->children.end() || attached != it->second.get()))
    return attached;
  if (it == m_pState->children.end())
    it = m_pState->children.emplace(nID, std::make_unique<CWnd>()).first;
  if (Handle(it->second.get()) != hChild) fw32::Wrap(it->second.get(), hChild);
  return it->second.get();
}

CWnd* CWnd::GetParent() const {
  return FromHandle(::GetParent(Handle(this)));
}

CWnd* CWnd::GetTopLevelParent() const {
  HWND h = Handle(this);
  return h != nullptr ? FromHandle(::GetAncestor(h, GA_ROOT)) : nullptr;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
  return FromHandle(
      ::GetNextDlgTabItem(Handle(this), pWndCtl != nullptr ? Handle(pWndCtl) : nullptr, bPrevious));
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious) const {
  return FromHandle(::GetNextDlgGroupItem(
      Handle(this), pWndCtl != nullptr ? Handle(pWndCtl) : nullptr, bPrevious));
}

DWORD CWnd::GetStyle() const {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return static_cast<DWORD>(::GetWindowLongA(h, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  const DWORD dwStyle = GetStyle();
  const DWORD dwNew = (dwStyle & ~dwRemove) | dwAdd;
  if (dwStyle == dwNew) return FALSE;
  ::SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(dwNew));
  if (nFlags != 0)
    ::SetWindowPos(h, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

void CWnd::SetWindowText(LPCSTR lpszString) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::SetWindowTextA(h, lpszString);
}

int CWnd::GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const {
  if (nMaxCount > 0) lpszStringBuf[0] = '\0';
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return ::GetWindowTextA(h, lpszStringBuf, nMaxCount);
}

int CWnd::GetWindowTextLength() const {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return ::GetWindowTextLengthA(h);
}

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::SetDlgItemTextA(h, nID, lpszString);
}

int CWnd::GetDlgItemText(int nID, LPSTR lpStr, int nMaxCount) const {
  if (nMaxCount > 0) lpStr[0] = '\0';
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return static_cast<int>(::GetDlgItemTextA(h, nID, lpStr, nMaxCount));
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::SetDlgItemInt(h, nID, nValue, bSigned);
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  if (lpTrans != nullptr) *lpTrans = FALSE;
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return ::GetDlgItemInt(h, nID, lpTrans, bSigned);
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  if (!bEnable) {
    // The system leaves a disabled focus nowhere, and the dialog's keyboard with it: the focus
    // goes on to the next tab stop first, as Tab would take it. The focus is the window's own
    // thread's, which a worker learns from the system.
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND hDialog = (::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr;
    if (hDialog != nullptr && ::GetGUIThreadInfo(::GetWindowThreadProcessId(h, nullptr), &info) &&
        info.hwndFocus == h)
      ::SendMessageA(hDialog, WM_NEXTDLGCTL, 0, FALSE);
  }
  return ::EnableWindow(h, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  return ::IsWindowEnabled(h);
}

BOOL CWnd::IsWindowVisible() const {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  return ::IsWindowVisible(h);
}

BOOL CWnd::ShowWindow(int nCmdShow) {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  return ::ShowWindow(h, nCmdShow);
}

CWnd* CWnd::SetFocus() {
  HWND h = Handle(this);
  if (h == nullptr) return nullptr;
  return FromHandle(::SetFocus(h));
}

CWnd* CWnd::GetFocus() {
  return FromHandle(::GetFocus());
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::CheckRadioButton(h, nIDFirstButton, nIDLastButton, nIDCheckButton);
}

int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  for (int nID = nIDFirstButton; nID <= nIDLastButton; ++nID)
    if (::IsDlgButtonChecked(h, nID) == BST_CHECKED) return nID;
  return 0;
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::CheckDlgButton(h, nIDButton, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
  HWND h = Handle(this);
  if (h == nullptr) return 0;
  return ::IsDlgButtonChecked(h, nIDButton);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND h = Handle(this);
  return h != nullptr ? ::SendMessageA(h, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND h = Handle(this);
  return h != nullptr ? ::PostMessageA(h, message, wParam, lParam) : FALSE;
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::InvalidateRect(h, lpRect, bErase);
}

void CWnd::UpdateWindow() {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::UpdateWindow(h);
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
  HWND h = Handle(this);
  if (h == nullptr || !::GetWindowRect(h, lpRect)) *lpRect = RECT{0, 0, 0, 0};
}

void CWnd::GetClientRect(LPRECT lpRect) const {
  HWND h = Handle(this);
  if (h == nullptr || !::GetClientRect(h, lpRect)) *lpRect = RECT{0, 0, 0, 0};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::ScreenToClient(h, lpPoint);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::MapWindowPoints(nullptr, h, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::ClientToScreen(h, lpPoint);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::MapWindowPoints(h, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  HWND h = Handle(this);
  if (h == nullptr) return FALSE;
  return ::SetWindowPos(h, pWndInsertAfter != nullptr ? Handle(pWndInsertAfter) : nullptr, x, y, cx,
                        cy, nFlags);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::MoveWindow(h, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MapDialogRect(LPRECT lpRect) const {
  HWND h = Handle(this);
  if (h == nullptr) return;
  ::MapDialogRect(h, lpRect);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  HWND h = Handle(this);
  if (h == nullptr) return;
  HWND hOwner = pAlternateOwner != nullptr ? Handle(pAlternateOwner) : ::GetWindow(h, GW_OWNER);
  RECT rcArea;
  if (hOwner != nullptr && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner)) {
    ::GetWindowRect(hOwner, &rcArea);
  } else {
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoA(::MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
    rcArea = mi.rcWork;
  }
  RECT rc;
  ::GetWindowRect(h, &rc);
  const int cx = rc.right - rc.left;
  const int cy = rc.bottom - rc.top;
  int x = (rcArea.left + rcArea.right - cx) / 2;
  int y = (rcArea.top + rcArea.bottom - cy) / 2;
  if (::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) {
    POINT pt = {x, y};
    ::ScreenToClient(::GetParent(h), &pt);
    x = pt.x;
    y = pt.y;
  }
  ::SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
  HWND h = Handle(this);
  if (h == nullptr) return nullptr;
  return reinterpret_cast<HICON>(
      ::SendMessageA(h, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType) {
  if (lpszCaption == nullptr) lpszCaption = AfxGetAppName();
  return ::MessageBoxA(Handle(this), lpszText, lpszCaption, nType);
}

void CWnd::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  CWinApp* app = AfxGetApp();
  CWnd* top = GetTopLevelParent();
  fw32::WinHelp(top != nullptr ? Handle(top) : Handle(this),
                app != nullptr ? app->m_pszHelpFilePath : nullptr, nCmd, dwData);
}

BOOL CWnd::DestroyWindow() {
  HWND h = Handle(this);
  return h != nullptr ? ::DestroyWindow(h) : FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  if (!OnWndMsg(message, wParam, lParam, &lResult))
    lResult = DefWindowProc(message, wParam, lParam);
  return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    LRESULT lResult = 0;
    if (!OnNotify(wParam, lParam, &lResult)) return FALSE;
    *pResult = lResult;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* pEntry = FindMessageEntry(message, 0, 0);
  if (pEntry == nullptr) return FALSE;
  *pResult = CallHandler(pEntry, wParam, lParam);
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND h = Handle(this);
  if (m_pState->oldProc != nullptr)
    return ::CallWindowProcA(m_pState->oldProc, h, message, wParam, lParam);
  return h != nullptr ? ::DefWindowProcA(h, message, wParam, lParam) : 0;
}

LRESULT CWnd::Default() {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  if (!fw32::CurrentMessage(this, &msg, &wp, &lp)) return 0;
  return DefWindowProc(msg, wp, lp);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(wParam);
  int nCode = HIWORD(wParam);
  if (lParam != 0) {
    // A control's notification while UpdateData runs is the exchange's own doing.
    if (m_pState->lockNotify > 0) return TRUE;
  } else {
    nCode = CN_COMMAND;  // a menu or accelerator command
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
  return FALSE;
}

void CWnd::PostNcDestroy() {}

void CWnd::OnPaint() {
  Default();
}

void CWnd::OnSysCommand(UINT, LPARAM) {
  Default();
}

HCURSOR CWnd::OnQueryDragIcon() {
  return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnDestroy() {
  Default();
}

void CWnd::OnClose() {
  Default();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  if (Handle(this) == nullptr) return FALSE;
  CDataExchange dx(this, bSaveAndValidate);
  ++m_pState->lockNotify;
  BOOL bOK = TRUE;
  try {
    DoDataExchange(&dx);
  } catch (fw32::DataExchangeFailure&) {
    bOK = FALSE;
  } catch (...) {
    --m_pState->lockNotify;
    throw;
  }
  --m_pState->lockNotify;
  return bOK;
}
