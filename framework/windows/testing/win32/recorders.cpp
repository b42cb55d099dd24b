// The recorders of message boxes and help calls on Windows. The system shows message boxes: a
// hook on the thread's window procedures sees each box once its dialog has been initialised (a
// dialog of the system's class that no framework object owns), reads its owner, caption, text,
// buttons and icon, and ends it with the answer before it is shown. Help calls come through the
// framework's hook.
#include <mutex>

#include "framework/windows/testing/win32/internal.h"

struct test_support::MessageBoxRecorder::Impl {
  mutable std::mutex m;
  std::vector<MessageBoxCall> calls;
  std::function<int(const MessageBoxCall&)> handler;
  Impl* previous = nullptr;
};

struct test_support::WinHelpRecorder::Impl {
  mutable std::mutex m;
  std::vector<WinHelpCall> calls;
  bool passThrough = false;
  Impl* previous = nullptr;
};

namespace {

using test_support::MessageBoxCall;

std::mutex g_recMutex;
test_support::MessageBoxRecorder::Impl* g_boxes = nullptr;
test_support::WinHelpRecorder::Impl* g_help = nullptr;

int FirstButton(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    case MB_CANCELTRYCONTINUE:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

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
    test_support::MessageBoxRecorder::Impl* r;
    {
      std::lock_guard lock(g_recMutex);
      r = g_boxes;
    }
    if (r != nullptr) {
      HWND box = ret->hwnd;
      MessageBoxCall call{::GetWindow(box, GW_OWNER), BoxText(box), TextOf(box), StyleOf(box)};
      std::function<int(const MessageBoxCall&)> handler;
      {
        std::lock_guard lock(r->m);
        r->calls.push_back(call);
        handler = r->handler;
      }
      // Ended before the modal loop shows it: the box never takes the activation or the focus.
      ::EndDialog(box, handler ? handler(call) : FirstButton(call.style));
    }
  }
  return ::CallNextHookEx(nullptr, code, wp, lp);
}

// One watch per thread, however many recorders it has made.
thread_local HHOOK t_watch = nullptr;
thread_local int t_watchers = 0;

bool RecordWinHelp(HWND h, LPCSTR file, UINT cmd, ULONG_PTR data) {
  std::lock_guard lock(g_recMutex);
  if (g_help == nullptr) return false;
  std::lock_guard lock2(g_help->m);
  g_help->calls.push_back({h, file != nullptr ? file : "", cmd, data});
  return !g_help->passThrough;
}

}  // namespace

namespace test_support {

MessageBoxRecorder::MessageBoxRecorder() : m_p(new Impl) {
  if (t_watchers++ == 0)
    t_watch = ::SetWindowsHookExA(WH_CALLWNDPROCRET, &WatchBoxes, nullptr, ::GetCurrentThreadId());
  std::lock_guard lock(g_recMutex);
  m_p->previous = g_boxes;
  g_boxes = m_p;
}

MessageBoxRecorder::~MessageBoxRecorder() {
  {
    std::lock_guard lock(g_recMutex);
    if (g_boxes == m_p) g_boxes = m_p->previous;
  }
  if (--t_watchers == 0 && t_watch != nullptr) {
    ::UnhookWindowsHookEx(t_watch);
    t_watch = nullptr;
  }
  delete m_p;
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
  std::lock_guard lock(m_p->m);
  return m_p->calls;
}

size_t MessageBoxRecorder::Count() const {
  std::lock_guard lock(m_p->m);
  return m_p->calls.size();
}

void MessageBoxRecorder::Clear() {
  std::lock_guard lock(m_p->m);
  m_p->calls.clear();
}

void MessageBoxRecorder::SetHandler(std::function<int(const MessageBoxCall&)> handler) {
  std::lock_guard lock(m_p->m);
  m_p->handler = std::move(handler);
}

WinHelpRecorder::WinHelpRecorder() : m_p(new Impl) {
  fw::g_winHelpHook.store(&RecordWinHelp);
  std::lock_guard lock(g_recMutex);
  m_p->previous = g_help;
  g_help = m_p;
}

WinHelpRecorder::~WinHelpRecorder() {
  {
    std::lock_guard lock(g_recMutex);
    if (g_help == m_p) g_help = m_p->previous;
  }
  delete m_p;
}

std::vector<WinHelpCall> WinHelpRecorder::Calls() const {
  std::lock_guard lock(m_p->m);
  return m_p->calls;
}

void WinHelpRecorder::Clear() {
  std::lock_guard lock(m_p->m);
  m_p->calls.clear();
}

void WinHelpRecorder::SetPassThrough(bool bPassThrough) {
  std::lock_guard lock(m_p->m);
  m_p->passThrough = bPassThrough;
}

// WinHelpA is the system's: the viewer it starts is its own business, not a process known here.
HANDLE HelpViewerProcess() {
  return nullptr;
}

}  // namespace test_support
