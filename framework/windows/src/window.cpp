// The window records behind HWND, the dispatch of messages through a window's procedure (with the
// handling of framework exceptions that a handler lets through), and the destruction of a window
// with its children.
#include <QApplication>
#include <QEventLoop>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "framework/windows/src/internal.h"

namespace fw {
namespace {

std::unordered_set<HWND>& Live() {
  static std::unordered_set<HWND> live;
  return live;
}
std::unordered_map<const QWidget*, HWND>& ByWidget() {
  static std::unordered_map<const QWidget*, HWND> map;
  return map;
}

struct MessageFrame {
  const CWnd* wnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// The messages this thread is handling, innermost last: a handler that sends another message adds
// a frame on top.
thread_local std::vector<MessageFrame> t_messages;

// Lists a parent before its children: A with children B and C, and D under B, gives A, B, D, C.
// DestroyTree walks this backwards to free children first.
void Collect(HWND h, std::vector<HWND>& out) {
  out.push_back(h);
  for (HWND c : h->children) Collect(c, out);
}

}  // namespace

bool IsLive(HWND h) {
  return h != nullptr && Live().count(h) != 0;
}

bool Usable(HWND h) {
  // During destruction the UI thread's own handlers may still use the window; calls served for
  // other threads may not.
  return IsLive(h) && !(h->destroying && CallFromOtherThread());
}

HWND FromWidget(const QWidget* w) {
  auto& map = ByWidget();
  for (; w != nullptr; w = w->parentWidget()) {
    auto it = map.find(w);
    if (it != map.end()) return it->second;
    // A window of its own (a Qt message box over a dialog) is not part of the dialog.
    if (w->isWindow()) return nullptr;
  }
  return nullptr;
}

QWidget* Widget(HWND h) {
  return IsLive(h) ? h->widget.data() : nullptr;
}

HWND NewWindow(CWnd* wnd, Kind kind, QWidget* widget, HWND parent, int id, DWORD style,
               DWORD exStyle) {
  HWND h = new HWND__;
  h->wnd = wnd;
  h->widget = widget;
  h->kind = kind;
  h->id = id;
  h->style = style;
  h->exStyle = exStyle;
  h->parent = parent;
  // A window of its own keeps its parent but is not among the children, so Collect does not reach
  // it from there.
  if (parent != nullptr && !widget->isWindow()) parent->children.push_back(h);
  Live().insert(h);
  ByWidget()[widget] = h;
  wnd->m_hWnd = h;
  return h;
}

HWND TopLevel(HWND h) {
  while (h != nullptr && h->widget && !h->widget->isWindow() && h->parent != nullptr) h = h->parent;
  return h;
}

void DestroyTree(HWND root) {
  if (!IsLive(root)) return;
  std::vector<HWND> all;
  Collect(root, all);
  // All are marked before the first WM_DESTROY, so that Notify stays silent for the whole tree
  // while handlers run.
  for (HWND h : all) h->destroying = true;
  // A handler may destroy other windows of the list, so each record is looked up again before it
  // is read.
  for (HWND h : all)
    if (IsLive(h)) Send(h->wnd, WM_DESTROY, 0, 0);
  if (!IsLive(root)) return;  // a handler destroyed it already
  // The handlers may have changed the tree, and the old list may hold freed records.
  all.clear();
  Collect(root, all);

  if (root->parent != nullptr && IsLive(root->parent)) {
    auto& siblings = root->parent->children;
    std::erase(siblings, root);
  }
  QWidget* widget = root->widget.data();
  std::vector<CWnd*> gone;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    HWND h = *it;
    Live().erase(h);
    if (h->widget) {
      h->widget->blockSignals(true);
      ByWidget().erase(h->widget.data());
    }
    // The object may already belong to a newer record, whose handle must stay.
    if (h->wnd->m_hWnd == h) h->wnd->m_hWnd = nullptr;
    gone.push_back(h->wnd);
    delete h;
  }
  if (widget != nullptr) {
    widget->hide();
    // The widget may be in the middle of delivering the event that led here.
    widget->deleteLater();
  }
  for (CWnd* w : gone) {
    // A window destroyed during its own modal run ends that run.
    CWndState& st = CWndAccess::State(w);
    if (st.modalLoop != nullptr && !st.modalEnded) {
      st.modalEnded = true;
      st.modalLoop->quit();
    }
    MainWindowGone(w);
  }
  // Last, because an override may delete its object. Children come before their parent, so a
  // parent that deletes its member controls with itself comes after them.
  for (CWnd* w : gone) CWndAccess::PostNcDestroy(w);
}

LRESULT Send(CWnd* wnd, UINT msg, WPARAM wp, LPARAM lp, bool* pThrew) {
  t_messages.push_back({wnd, msg, wp, lp});
  LRESULT r = 0;
  bool threw = false;
  try {
    // A DataExchangeFailure ends the message quietly, with result 0 and *pThrew false; a
    // CException is reported and sets it to true.
    r = CWndAccess::WindowProc(wnd, msg, wp, lp);
  } catch (DataExchangeFailure&) {
  } catch (CException& e) {
    threw = true;
    ReportException(e);
  } catch (CException* e) {
    threw = true;
    ReportException(*e);
    // An exception thrown by pointer belongs to whoever catches it.
    e->Delete();
  }
  t_messages.pop_back();
  if (pThrew != nullptr) *pThrew = threw;
  return r;
}

LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!IsLive(h)) return 0;
  return Send(h->wnd, msg, wp, lp);
}

bool CurrentMessage(const CWnd* wnd, UINT* msg, WPARAM* wp, LPARAM* lp) {
  // Searches from the innermost frame: while a dialog's WM_COMMAND handler sends to a control,
  // asking for the dialog still finds WM_COMMAND. Without a match the outputs stay untouched.
  for (auto it = t_messages.rbegin(); it != t_messages.rend(); ++it) {
    if (it->wnd == wnd) {
      *msg = it->msg;
      *wp = it->wp;
      *lp = it->lp;
      return true;
    }
  }
  return false;
}

void Notify(HWND ctl, UINT code) {
  if (!IsLive(ctl) || ctl->destroying) return;
  HWND parent = ctl->parent;
  if (!IsLive(parent)) return;
  // The id goes in the low word and the code in the high word: id 1001 with code 2 gives
  // 0x000203E9.
  Send(parent->wnd, WM_COMMAND, MAKEWPARAM(ctl->id, code), reinterpret_cast<LPARAM>(ctl));
}

void ReportException(CException& e) {
  char text[512];
  if (!e.GetErrorMessage(text, sizeof(text), nullptr) || text[0] == '\0')
    std::snprintf(text, sizeof(text), "%s", "No error message is available.");
  AfxMessageBox(text, MB_OK | MB_ICONSTOP);
}

QString FromAnsi(LPCSTR s) {
  return s == nullptr ? QString() : QString::fromLatin1(s);
}

std::string ToAnsi(const QString& s) {
  QByteArray b = s.toLatin1();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void CopyOut(const std::string& s, LPSTR buf, int nMax, int* pCopied) {
  int n = 0;
  if (buf != nullptr && nMax > 0) {
    // One place is kept for the terminator: "Hello" with nMax 4 gives "Hel" and a count of 3.
    n = static_cast<int>(s.size()) < nMax - 1 ? static_cast<int>(s.size()) : nMax - 1;
    s.copy(buf, static_cast<size_t>(n));
    buf[n] = '\0';
  }
  if (pCopied != nullptr) *pCopied = n;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  // For a positive c, adding or subtracting half of it rounds to nearest, halves away from zero: 8
  // * 96 / 72 is (768 + 36) / 72 = 11, and -5 * 1 / 2 is -3.
  long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
  return static_cast<int>(q);
}

}  // namespace fw
