// The Win32 backend's message boxes are the system's: a hook on the thread's window procedures
// sees each box once its dialog has been initialised (a dialog of the system's class that no
// framework object owns), reads its owner, caption, text, buttons and icon, and hands it to the
// recorders, which end it with their answer before it is shown.
#include "framework/windows/testing/box_watch.h"
#include "framework/windows/testing/win32/internal.h"

namespace {

using test_support::MessageBoxCall;

// A message box is a top-level dialog of the system's class that the framework did not make.
bool IsMessageBox(HWND h) {
  return test_support::win32::ClassOf(h) == "#32770" &&
         !(::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) && fw32::Lookup(h) == nullptr;
}

std::string TextOf(HWND h) {
  const int n = ::GetWindowTextLengthA(h);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  s.resize(static_cast<std::size_t>(::GetWindowTextA(h, s.data(), n + 1)));
  return s;
}

// The box's style as its windows show it: the buttons it has, and the icon it shows.
UINT StyleOf(HWND box) {
  unsigned buttons = 0;
  UINT icon = 0;
  static const struct {
    LPCSTR id;
    UINT style;
  } kIcons[] = {{IDI_HAND, MB_ICONSTOP},
                {IDI_QUESTION, MB_ICONQUESTION},
                {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                {IDI_ASTERISK, MB_ICONINFORMATION}};
  for (HWND c = ::GetWindow(box, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
    const LONG style = ::GetWindowLongA(c, GWL_STYLE);
    if (!(style & WS_VISIBLE)) continue;
    const std::string cls = test_support::win32::ClassOf(c);
    if (lstrcmpiA(cls.c_str(), "Button") == 0) {
      const int id = ::GetDlgCtrlID(c);
      if (id > 0 && id < 32) buttons |= 1u << id;
    } else if (lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
      HICON h = reinterpret_cast<HICON>(::SendMessageA(c, STM_GETICON, 0, 0));
      for (const auto& i : kIcons)
        if (h != nullptr && h == ::LoadIconA(nullptr, i.id)) icon = i.style;
    }
  }
  auto has = [&](std::initializer_list<int> ids) {
    unsigned want = 0;
    for (int id : ids) want |= 1u << id;
    return (buttons & ~(1u << IDHELP)) == want;
  };
  UINT type = MB_OK;
  if (has({IDOK, IDCANCEL}))
    type = MB_OKCANCEL;
  else if (has({IDABORT, IDRETRY, IDIGNORE}))
    type = MB_ABORTRETRYIGNORE;
  else if (has({IDYES, IDNO, IDCANCEL}))
    type = MB_YESNOCANCEL;
  else if (has({IDYES, IDNO}))
    type = MB_YESNO;
  else if (has({IDRETRY, IDCANCEL}))
    type = MB_RETRYCANCEL;
  else if (has({IDCANCEL, IDTRYAGAIN, IDCONTINUE}))
    type = MB_CANCELTRYCONTINUE;
  return type | icon | ((buttons & (1u << IDHELP)) ? MB_HELP : 0);
}

// The box's text is its static control that is not its icon.
std::string BoxText(HWND box) {
  for (HWND c = ::GetWindow(box, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (lstrcmpiA(test_support::win32::ClassOf(c).c_str(), "Static") != 0) continue;
    const LONG style = ::GetWindowLongA(c, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) continue;
    std::string text = TextOf(c);
    if (!text.empty()) return text;
  }
  return std::string();
}

LRESULT CALLBACK WatchBoxes(int code, WPARAM wp, LPARAM lp) {
  const auto* ret = reinterpret_cast<const CWPRETSTRUCT*>(lp);
  if (code == HC_ACTION && ret->message == WM_INITDIALOG && IsMessageBox(ret->hwnd)) {
    HWND box = ret->hwnd;
    const test_support::MessageBoxCall call{::GetWindow(box, GW_OWNER), BoxText(box), TextOf(box),
                                            StyleOf(box)};
    int answer = IDOK;
    // Ended before the modal loop shows it: the box never takes the activation or the focus.
    if (test_support::RecordMessageBox(call, &answer)) ::EndDialog(box, answer);
  }
  return ::CallNextHookEx(nullptr, code, wp, lp);
}

// One watch per thread, however many recorders it has made.
thread_local HHOOK t_watch = nullptr;
thread_local int t_watchers = 0;

}  // namespace

namespace test_support {

void WatchMessageBoxes(bool on) {
  if (on) {
    if (t_watchers++ == 0)
      t_watch =
          ::SetWindowsHookExA(WH_CALLWNDPROCRET, &WatchBoxes, nullptr, ::GetCurrentThreadId());
  } else if (--t_watchers == 0 && t_watch != nullptr) {
    ::UnhookWindowsHookEx(t_watch);
    t_watch = nullptr;
  }
}

// WinHelpA is the system's: the viewer it starts is its own business, not a process known here.
HANDLE HelpViewerProcess() {
  return nullptr;
}

}  // namespace test_support
