// Driving the framework from a test binary on Windows: its start, the callbacks that run inside
// modal loops (a thread timer that the modal loop's dispatch fires once the window is up), and
// the user's input as the system's messages: BM_CLICK for a click, the key messages posted to the
// focus and carried through the dialog manager, the tab control's own button messages, and
// SC_CLOSE for the close box.
#include <cstring>
#include <deque>
#include <map>

#include "framework/windows/testing/win32/internal.h"

namespace test_support {

namespace win32 {

HWND HandleOf(CWnd* pWnd) {
  HWND h = pWnd != nullptr ? pWnd->GetSafeHwnd() : nullptr;
  return h != nullptr && ::IsWindow(h) ? h : nullptr;
}

std::string ClassOf(HWND h) {
  char name[64] = "";
  ::GetClassNameA(h, name, sizeof(name));
  return name;
}

HWND CurrentPage(HWND hSheet) {
  if (dynamic_cast<CPropertySheet*>(fw32::Lookup(hSheet)) == nullptr) return nullptr;
  return reinterpret_cast<HWND>(::SendMessageA(hSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

HWND FindControl(HWND h, int nID) {
  if (HWND c = ::GetDlgItem(h, nID)) return c;
  if (HWND page = CurrentPage(h))
    if (HWND c = ::GetDlgItem(page, nID)) return c;
  HWND root = ::GetAncestor(h, GA_ROOT);
  return root != nullptr && root != h ? FindControl(root, nID) : nullptr;
}

}  // namespace win32

using win32::HandleOf;

// ---- Start ------------------------------------------------------------------------------------

void InitFramework() {
  fw32::SetUiThread();
  ::InitCommonControls();
  win32::ServeRegisteredResources();
  if (CWinApp* app = AfxGetApp()) app->SetNamesFromModule();
}

namespace {

// Carries out the messages that are due, keys through the dialog manager of their window.
void Pump() {
  MSG msg;
  for (int i = 0; i < 10000 && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    HWND root = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && win32::ClassOf(root) == "#32770") {
      if (dynamic_cast<CPropertySheet*>(fw32::Lookup(root)) != nullptr) {
        if (::SendMessageA(root, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) continue;
      } else if (::IsDialogMessageA(root, &msg)) {
        continue;
      }
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

}  // namespace

void ProcessEvents() {
  Pump();
}

// ---- Modal windows ------------------------------------------------------------------------------

namespace {

struct Pending {
  std::function<void(CWnd*)> fn;
  HWND h;
  CWnd* wnd;
};

std::deque<std::function<void(CWnd*)>>& Callbacks() {
  static std::deque<std::function<void(CWnd*)>> q;
  return q;
}

std::map<UINT_PTR, Pending>& Timers() {
  static std::map<UINT_PTR, Pending> timers;
  return timers;
}

void CALLBACK RunPending(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto it = Timers().find(id);
  if (it == Timers().end()) return;
  Pending p = std::move(it->second);
  Timers().erase(it);
  if (::IsWindow(p.h) && fw32::Lookup(p.h) == p.wnd) p.fn(p.wnd);
}

void RunNextCallback(HWND h) {
  auto& q = Callbacks();
  if (q.empty()) return;
  Pending p{std::move(q.front()), h, fw32::Lookup(h)};
  q.pop_front();
  // A thread timer is dispatched by whichever loop runs next on this thread: the window's own
  // modal loop, after the window's first messages.
  const UINT_PTR id = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &RunPending);
  if (id != 0) Timers()[id] = std::move(p);
}

}  // namespace

void OnNextModal(std::function<void(CWnd*)> fn) {
  fw::g_modalShownHook.store(&RunNextCallback);
  Callbacks().push_back(std::move(fn));
}

void ClearModalCallbacks() {
  Callbacks().clear();
  for (const auto& [id, pending] : Timers()) ::KillTimer(nullptr, id);
  Timers().clear();
}

CWnd* CurrentModal() {
  HWND h = fw32::CurrentModalWindow();
  return h != nullptr ? fw32::Lookup(h) : nullptr;
}

// ---- Input ------------------------------------------------------------------------------------

bool Click(CWnd* pWnd, int nID) {
  HWND h = HandleOf(pWnd);
  HWND c = h != nullptr ? win32::FindControl(h, nID) : nullptr;
  if (c == nullptr || lstrcmpiA(win32::ClassOf(c).c_str(), "Button") != 0 ||
      !::IsWindowEnabled(c) || !(::GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE))
    return false;
  const LONG type = ::GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK;
  if (type == BS_GROUPBOX) return false;
  // The button takes the focus and the capture, and tells its parent once it is released.
  ::SendMessageA(c, BM_CLICK, 0, 0);
  return true;
}

namespace {

HWND FocusIn(HWND root) {
  HWND f = ::GetFocus();
  return f != nullptr && (f == root || ::IsChild(root, f)) ? f : nullptr;
}

void Key(HWND target, UINT vk, UINT modifiers) {
  BYTE before[256];
  ::GetKeyboardState(before);
  BYTE state[256];
  std::memcpy(state, before, sizeof(state));
  auto down = [&](int key, int left) { state[key] = state[left] = 0x80; };
  if (modifiers & MOD_SHIFT) down(VK_SHIFT, VK_LSHIFT);
  if (modifiers & MOD_CONTROL) down(VK_CONTROL, VK_LCONTROL);
  if (modifiers & MOD_ALT) down(VK_MENU, VK_LMENU);
  ::SetKeyboardState(state);
  const bool alt = (modifiers & MOD_ALT) != 0;
  const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyA(vk, MAPVK_VK_TO_VSC) & 0xFF) << 16;
  const LPARAM context = alt ? (1 << 29) : 0;
  ::PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | scan | context);
  ::PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk,
                 static_cast<LPARAM>(1 | scan | context | 0xC0000000u));
  Pump();
  ::SetKeyboardState(before);
}

}  // namespace

void PressKey(CWnd* pWnd, UINT vk, UINT modifiers) {
  HWND h = HandleOf(pWnd);
  if (h == nullptr) return;
  HWND root = ::GetAncestor(h, GA_ROOT);
  HWND f = FocusIn(root);
  Key(f != nullptr ? f : h, vk, modifiers);
}

void TypeText(CWnd* pWnd, const char* text) {
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '\b') {
      PressKey(pWnd, VK_BACK);
      continue;
    }
    const SHORT scan = ::VkKeyScanA(*p);
    if (scan == -1) continue;
    UINT mods = 0;
    if (scan & 0x100) mods |= MOD_SHIFT;
    if (scan & 0x200) mods |= MOD_CONTROL;
    if (scan & 0x400) mods |= MOD_ALT;
    PressKey(pWnd, static_cast<UINT>(scan & 0xFF), mods);
  }
}

bool Focus(CWnd* pWnd, int nID) {
  HWND h = HandleOf(pWnd);
  HWND c = h != nullptr ? win32::FindControl(h, nID) : nullptr;
  if (c == nullptr) return false;
  // A push button that a click gives the focus becomes the dialog's default button while it has
  // it; the dialog manager's own focus change does that. Other controls just take the focus (an
  // edit's text is not selected, as it is by Tab).
  HWND parent = ::GetParent(c);
  if (parent != nullptr && win32::ClassOf(parent) == "#32770" &&
      (::SendMessageA(c, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
    ::SendMessageA(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
  else
    ::SetFocus(c);
  return true;
}

CWnd* FocusedWindow(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  HWND f = h != nullptr ? FocusIn(::GetAncestor(h, GA_ROOT)) : nullptr;
  return f != nullptr ? CWnd::FromHandle(f) : nullptr;
}

int FocusedID(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  if (h == nullptr) return 0;
  HWND root = ::GetAncestor(h, GA_ROOT);
  HWND f = FocusIn(root);
  return f != nullptr && f != root ? ::GetDlgCtrlID(f) : 0;
}

bool ClickTab(CPropertySheet* pSheet, int nPage) {
  HWND h = HandleOf(pSheet);
  HWND tab =
      h != nullptr ? reinterpret_cast<HWND>(::SendMessageA(h, PSM_GETTABCONTROL, 0, 0)) : nullptr;
  RECT r;
  if (tab == nullptr || !::SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(nPage),
                                        reinterpret_cast<LPARAM>(&r)))
    return false;
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::SendMessageA(tab, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(tab, WM_LBUTTONUP, 0, at);
  return ::SendMessageA(tab, TCM_GETCURSEL, 0, 0) == nPage;
}

void CloseBox(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  if (h != nullptr) ::SendMessageA(::GetAncestor(h, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace test_support
