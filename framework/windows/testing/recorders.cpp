// The recorders of message boxes and help calls, on both backends: while one exists, the calls
// are kept and answered. How a backend sees a message box is its own (box_watch.h); help calls
// come through the framework's hook for WinHelpA on both.
#include <mutex>

#include "framework/windows/private/hooks.h"
#include "framework/windows/testing/box_watch.h"
#include "framework/windows/testing/testing.h"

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
#ifdef MB_CANCELTRYCONTINUE  // the system's boxes have it, the Qt backend's do not
    case MB_CANCELTRYCONTINUE:
      return IDCANCEL;
#endif
    default:
      return IDOK;
  }
}

bool RecordWinHelp(HWND h, LPCSTR file, UINT cmd, ULONG_PTR data) {
  std::lock_guard lock(g_recMutex);
  if (g_help == nullptr) return false;
  std::lock_guard lock2(g_help->m);
  g_help->calls.push_back({h, file != nullptr ? file : "", cmd, data});
  return !g_help->passThrough;
}

}  // namespace

namespace test_support {

bool RecordMessageBox(const MessageBoxCall& call, int* pAnswer) {
  MessageBoxRecorder::Impl* r;
  {
    std::lock_guard lock(g_recMutex);
    r = g_boxes;
  }
  if (r == nullptr) return false;
  std::function<int(const MessageBoxCall&)> handler;
  {
    std::lock_guard lock(r->m);
    r->calls.push_back(call);
    handler = r->handler;
  }
  *pAnswer = handler ? handler(call) : FirstButton(call.style);
  return true;
}

MessageBoxRecorder::MessageBoxRecorder() : m_p(new Impl) {
  WatchMessageBoxes(true);
  std::lock_guard lock(g_recMutex);
  m_p->previous = g_boxes;
  g_boxes = m_p;
}

MessageBoxRecorder::~MessageBoxRecorder() {
  {
    std::lock_guard lock(g_recMutex);
    if (g_boxes == m_p) g_boxes = m_p->previous;
  }
  WatchMessageBoxes(false);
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

}  // namespace test_support
