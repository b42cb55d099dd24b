// Driving the framework from a test binary: its start (offscreen), the callbacks that run inside
// modal loops, and the user's clicks and keys.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <deque>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/hooks.h"
#include "framework/windows/private/keyboard.h"
#include "framework/windows/private/modal.h"
#include "framework/windows/private/resources.h"
#include "framework/windows/private/sheet.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"
#include "framework/windows/testing/testing.h"

namespace test_support {

// ---- Start ------------------------------------------------------------------------------------

void InitFramework() {
  // The application object may exist only once per process, so repeated calls skip its creation
  // and just run the steps after it.
  if (QCoreApplication::instance() == nullptr) {
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // cannot be ordinary locals.
    static int argc = 1;
    static char name[] = "test_support";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the test binary
  }
  fw::InitQt();
  if (CWinApp* app = AfxGetApp()) app->SetNamesFromModule();
}

void ProcessEvents() {
  QCoreApplication::processEvents();
  fw::DrainCalls();
  // processEvents does not carry out deletions requested with deleteLater, so they are asked for
  // by type. They come last, so widgets released by the two steps before are freed as well.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Modal windows ------------------------------------------------------------------------------

namespace {

// The queue is built on first use and served in order: the first callback goes to the first modal
// window shown, the second to the next.
std::deque<std::function<void(CWnd*)>>& Callbacks() {
  static std::deque<std::function<void(CWnd*)>> q;
  return q;
}

// The framework calls this through the modal-shown hook, and each call uses up one callback. A
// window shown while the queue is empty gets none.
void RunNextCallback(HWND h) {
  auto& q = Callbacks();
  if (q.empty()) return;
  auto fn = std::move(q.front());
  // The entry is removed before it runs, so if the callback opens another modal window, that
  // window gets the next entry and not this one again.
  q.pop_front();
  CWnd* wnd = h->wnd;
  // The zero timer puts the callback off until events are processed again, so it does not run
  // inside the hook call. By then the window may be gone or its handle may belong to another
  // object; the callback is then dropped.
  QTimer::singleShot(0, [fn = std::move(fn), h, wnd] {
    if (fw::IsLive(h) && h->wnd == wnd) fn(wnd);
  });
}

}  // namespace

void OnNextModal(std::function<void(CWnd*)> fn) {
  // Setting the same hook again changes nothing, so a test may queue several callbacks before it
  // opens a window.
  fw::g_modalShownHook.store(&RunNextCallback);
  Callbacks().push_back(std::move(fn));
}

void ClearModalCallbacks() {
  // Drops only callbacks still waiting for a window; one already handed to a timer still runs.
  Callbacks().clear();
}

CWnd* CurrentModal() {
  HWND h = fw::CurrentModalWindow();
  return h != nullptr ? h->wnd : nullptr;
}

// ---- Input
// ---------------------------------------------------------------------------------------

namespace {

HWND FindControl(HWND top, int id) {
  // The navigation list has priority, so a control in it is chosen over a direct child with the
  // same id. The second loop finds children that the list leaves out.
  for (HWND c : fw::NavigationList(top))
    if (c->id == id) return c;
  for (HWND c : top->children)
    if (c->id == id) return c;
  return nullptr;
}

HWND TopOf(CWnd* pWnd) {
  if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return nullptr;
  return fw::TopLevel(pWnd->m_hWnd);
}

QWidget* FocusTarget(CWnd* pWnd) {
  HWND top = TopOf(pWnd);
  if (top == nullptr) return nullptr;
  // The window's own focus widget is asked for, not the application's, because it is known even
  // while the window is not active. Without one, the key goes to the window itself.
  QWidget* f = top->widget->focusWidget();
  return f != nullptr ? f : top->widget.data();
}

// Gives the Qt key and, for keys that produce a character, the text to go with it; Tab, the arrows
// and the like leave text empty. An unlisted key gives Key_unknown.
int QtKey(UINT vk, QString* text) {
  switch (vk) {
    case VK_TAB:
      return Qt::Key_Tab;
    case VK_RETURN:
      *text = QStringLiteral("\r");
      return Qt::Key_Return;
    case VK_ESCAPE:
      *text = QString(QChar(27));
      return Qt::Key_Escape;
    case VK_SPACE:
      *text = QStringLiteral(" ");
      return Qt::Key_Space;
    case VK_BACK:
      *text = QString(QChar(8));
      return Qt::Key_Backspace;
    case VK_DELETE:
      return Qt::Key_Delete;
    case VK_LEFT:
      return Qt::Key_Left;
    case VK_RIGHT:
      return Qt::Key_Right;
    case VK_UP:
      return Qt::Key_Up;
    case VK_DOWN:
      return Qt::Key_Down;
    case VK_HOME:
      return Qt::Key_Home;
    case VK_END:
      return Qt::Key_End;
    case VK_PRIOR:
      return Qt::Key_PageUp;
    case VK_NEXT:
      return Qt::Key_PageDown;
    case VK_F1:
      return Qt::Key_F1;
    default:
      break;
  }
  // Letter codes are upper case but stand for the unshifted key: 'C' gives Key_C with the text
  // "c". PressKey makes it upper case when Shift is held.
  if (vk >= 'A' && vk <= 'Z') {
    *text = QString(QChar(static_cast<char16_t>(vk - 'A' + 'a')));
    return Qt::Key_A + static_cast<int>(vk - 'A');
  }
  if (vk >= '0' && vk <= '9') {
    *text = QString(QChar(static_cast<char16_t>(vk)));
    return Qt::Key_0 + static_cast<int>(vk - '0');
  }
  return Qt::Key_unknown;
}

void SendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
  // The press may close the dialog and delete its target. The guarded pointer turns null in that
  // case, and the release is not sent.
  QPointer<QWidget> t = target;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  if (t) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(t.data(), &release);
  }
}

}  // namespace

bool Click(CWnd* pWnd, int nID) {
  return fw::OnUi([&] {
    HWND top = pWnd != nullptr && fw::IsLive(pWnd->m_hWnd) ? pWnd->m_hWnd : nullptr;
    if (top == nullptr) return false;
    HWND c = FindControl(top, nID);
    // A page's caller may name a button that belongs to the surrounding sheet, so the top-level
    // window is searched after the given one.
    if (c == nullptr && fw::TopLevel(top) != top) c = FindControl(fw::TopLevel(top), nID);
    // A button that a user could not click is refused. isVisibleTo asks whether it would show
    // along with its window, so the window itself need not be on screen.
    if (c == nullptr || c->kind != ::Kind::Button || !c->widget->isEnabled() ||
        !c->widget->isVisibleTo(c->widget->window()))
      return false;
    // The focus moves before the click, so whatever reacts to leaving the previous control happens
    // first.
    fw::FocusControl(c, false);
    fw::ClickButton(c);
    return true;
  });
}

void PressKey(CWnd* pWnd, UINT vk, UINT modifiers) {
  fw::OnUi([&] {
    QWidget* target = FocusTarget(pWnd);
    if (target == nullptr) return;
    QString text;
    int key = QtKey(vk, &text);
    Qt::KeyboardModifiers mods;
    if (modifiers & MOD_SHIFT) mods |= Qt::ShiftModifier;
    if (modifiers & MOD_CONTROL) mods |= Qt::ControlModifier;
    if (modifiers & MOD_ALT) mods |= Qt::AltModifier;
    if ((modifiers & MOD_SHIFT) && text.size() == 1 && text[0].isLetter()) text = text.toUpper();
    // With Control or Alt held the key is a command, so it carries no text that an edit field
    // could insert.
    if (modifiers & (MOD_CONTROL | MOD_ALT)) text.clear();
    // Qt reports Shift+Tab as a key of its own, Backtab. With Control held as well it stays
    // Key_Tab and the modifiers tell the direction.
    if (key == Qt::Key_Tab && (modifiers & MOD_SHIFT) && !(modifiers & MOD_CONTROL))
      key = Qt::Key_Backtab;
    SendKey(target, key, mods, text);
  });
}

void TypeText(CWnd* pWnd, const char* text) {
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Each character is a separate call that looks up the focus again, since the previous one may
    // have moved it or closed the window. A null text types nothing.
    fw::OnUi([&] {
      QWidget* target = FocusTarget(pWnd);
      if (target == nullptr) return;
      char c = *p;
      if (c == '\b') {
        SendKey(target, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
        return;
      }
      // The text carries the character itself, so 'A' and 'a' share Key_A without a Shift
      // modifier, and a character with no key listed here is still sent as text.
      int key = Qt::Key_unknown;
      if (c >= 'a' && c <= 'z')
        key = Qt::Key_A + (c - 'a');
      else if (c >= 'A' && c <= 'Z')
        key = Qt::Key_A + (c - 'A');
      else if (c >= '0' && c <= '9')
        key = Qt::Key_0 + (c - '0');
      else if (c == ' ')
        key = Qt::Key_Space;
      else if (c == '-')
        key = Qt::Key_Minus;
      else if (c == '+')
        key = Qt::Key_Plus;
      SendKey(target, key, Qt::NoModifier, QString(QChar::fromLatin1(c)));
    });
  }
}

bool Focus(CWnd* pWnd, int nID) {
  return fw::OnUi([&] {
    HWND top = pWnd != nullptr && fw::IsLive(pWnd->m_hWnd) ? pWnd->m_hWnd : nullptr;
    if (top == nullptr) return false;
    // True means that the control was found; whether it took the focus can be checked with
    // FocusedID.
    HWND c = FindControl(top, nID);
    if (c == nullptr) return false;
    fw::FocusControl(c, false);
    return true;
  });
}

CWnd* FocusedWindow(CWnd* pWnd) {
  return fw::OnUi([&]() -> CWnd* {
    HWND top = TopOf(pWnd);
    HWND f = top != nullptr ? fw::FocusedControl(top) : nullptr;
    return f != nullptr ? f->wnd : nullptr;
  });
}

int FocusedID(CWnd* pWnd) {
  return fw::OnUi([&] {
    HWND top = TopOf(pWnd);
    HWND f = top != nullptr ? fw::FocusedControl(top) : nullptr;
    // The result 0 covers a missing window as well as a window without a focused control.
    return f != nullptr ? f->id : 0;
  });
}

bool ClickTab(CPropertySheet* pSheet, int nPage) {
  return fw::OnUi([&] {
    if (pSheet == nullptr || !fw::IsLive(pSheet->m_hWnd)) return false;
    return fw::SheetSwitch(pSheet, nPage);
  });
}

void CloseBox(CWnd* pWnd) {
  fw::OnUi([&] {
    HWND top = TopOf(pWnd);
    // close sends a close event, so the window's own handling decides what follows. Given a page
    // or control, it is the enclosing top-level window that is closed.
    if (top != nullptr) top->widget->close();
  });
}

}  // namespace test_support

// Fontconfig, which Qt uses to find the dialog font, keeps caches that it never frees; the leak
// checker of sanitizer builds is told so for every test binary that uses these hooks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// Qt's libraries are not built for the thread checker: their own locks (futexes) are invisible to
// it, so their internal bookkeeping, such as the posted-event list that a worker's window call
// appends to, shows up as races. Only races with a Qt frame in a stack are waived; the window
// calls' own hand-over is guarded by a standard mutex that the checker sees.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}
