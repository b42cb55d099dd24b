// The keyboard of a dialog as on Windows: Tab and Shift+Tab over the tab stops in template order,
// the arrow keys within a control group (checking auto radio buttons), mnemonics, Enter for the
// focused push button or the default button, Esc for Cancel, and Ctrl+Tab between the pages of a
// sheet. One event filter on the application sees the keys before the focused widget does.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/keyboard.h"
#include "framework/windows/private/window.h"

namespace fw {
namespace {

// A sheet is reached through its own messages: the keyboard sits below the sheets.
bool IsSheet(HWND h) {
  return IsLive(h) && h->kind == Kind::Sheet;
}

HWND TabControlOf(HWND sheet) {
  return reinterpret_cast<HWND>(Send(sheet, PSM_GETTABCONTROL, 0, 0));
}

int PageCount(HWND sheet) {
  HWND tab = TabControlOf(sheet);
  return IsLive(tab) ? static_cast<int>(Send(tab, TCM_GETITEMCOUNT, 0, 0)) : 0;
}

// Gives -1 when there is no live tab control; PageCount then gives 0, which keeps callers from
// dividing by zero or switching.
int ActivePage(HWND sheet) {
  HWND tab = TabControlOf(sheet);
  return IsLive(tab) ? static_cast<int>(Send(tab, TCM_GETCURSEL, 0, 0)) : -1;
}

void SwitchPage(HWND sheet, int index) {
  Send(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Walks from the control's widget up to and including its window, so a control on a hidden page
// counts as invisible. A handle whose widget is gone passes here, which is why callers also ask
// Enabled.
bool Visible(HWND h) {
  for (QWidget* w = h->widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget())
    if (w->isHidden()) return false;
  return true;
}

bool Enabled(HWND h) {
  return h->widget && h->widget->isEnabled();
}

bool TakesFocus(HWND h) {
  return h->kind == Kind::Button || h->kind == Kind::Edit || h->kind == Kind::Tab ||
         h->kind == Kind::Other;
}

void AppendControls(HWND parent, std::vector<HWND>& out) {
  for (HWND c : parent->children) {
    if (c->kind == Kind::Page) continue;
    out.push_back(c);
  }
}

// The mnemonic character of a control text ("&Start" -> 's'), or 0.
QChar Mnemonic(const QString& text) {
  // The bound leaves a trailing '&' out. A doubled "&&" is a literal ampersand and is skipped as a
  // pair, so "A && &B" gives 'b'.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (text[i + 1] == QLatin1Char('&')) {
        ++i;
        continue;
      }
      return text[i + 1].toLower();
    }
  }
  return QChar();
}

bool HasPrefix(HWND h) {
  if (h->kind == Kind::Static) return !(h->style & SS_NOPREFIX);
  return h->kind == Kind::Button || h->kind == Kind::GroupBox;
}

HWND TopDialog(HWND h) {
  HWND t = TopLevel(h);
  return (t != nullptr &&
          (t->kind == Kind::Dialog || t->kind == Kind::Sheet || t->kind == Kind::Page))
             ? t
             : nullptr;
}

int IndexOf(const std::vector<HWND>& list, HWND h) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == h) return static_cast<int>(i);
  return -1;
}

void Click(HWND h) {
  if (IsPushButton(h) || IsCheckable(h)) ClickButton(h);
}

// The checked button of a radio group, to which Tab brings the focus instead of the first one.
HWND CheckedInGroup(HWND top, HWND h) {
  if (!IsAutoRadio(h) && !(h->kind == Kind::Button && (h->style & BS_TYPEMASK) == BS_RADIOBUTTON))
    return h;
  std::vector<HWND> list = NavigationList(top);
  int i = IndexOf(list, h);
  if (i < 0) return h;
  // Looks only forward from h, up to the next WS_GROUP control; j > i lets h carry WS_GROUP
  // itself. With A (group start), B checked and C, Tab arriving at A lands on B.
  for (int j = i; j < static_cast<int>(list.size()); ++j) {
    if (j > i && (list[j]->style & WS_GROUP)) break;
    if (list[j]->kind == Kind::Button && GetCheck(list[j]) == BST_CHECKED) return list[j];
  }
  return h;
}

// Searches the controls after the focus first and the focused one last, so repeating a key walks
// through controls that share it. With n = 5 and the focus at 3 the order is 4, 0, 1, 2, 3; a
// focus outside the list gives start -1 and begins at 0.
bool Mnemonic(HWND top, HWND focus, QChar key) {
  std::vector<HWND> list = NavigationList(top);
  int start = IndexOf(list, focus);
  int n = static_cast<int>(list.size());
  std::vector<HWND> matches;
  for (int k = 1; k <= n; ++k) {
    HWND c = list[static_cast<size_t>((start + k + n) % n)];
    if (!Visible(c) || !Enabled(c) || !HasPrefix(c)) continue;
    if (Mnemonic(ControlText(c)) == key) matches.push_back(c);
  }
  if (matches.empty()) return false;
  HWND c = matches.front();
  if (c->kind == Kind::Static || c->kind == Kind::GroupBox) {
    // A label gives the focus to the next control that takes it.
    int i = IndexOf(list, c);
    for (int k = 1; k < n; ++k) {
      HWND d = list[static_cast<size_t>((i + k) % n)];
      if (TakesFocus(d) && Visible(d) && Enabled(d)) {
        FocusControl(d, true);
        break;
      }
    }
    return true;
  }
  FocusControl(c, false);
  // A push button that shares its mnemonic with another match only gets the focus, and the user
  // still has to press it. Check boxes and radio buttons act even then, except that a checked auto
  // radio button is not clicked again.
  if (matches.size() == 1 || !IsPushButton(c)) {
    if (IsAutoRadio(c)) {
      if (GetCheck(c) != BST_CHECKED) ClickButton(c);
    } else {
      Click(c);
    }
  }
  return true;
}

// A focused push button wins over the default one, so Enter on a focused Cancel button presses
// Cancel. Otherwise the dialog names its default ID through DM_GETDEFID, used only if the high
// word is DC_HASDEFID; else IDOK serves.
void PressDefault(HWND top, HWND focus) {
  if (IsPushButton(focus) && Visible(focus) && Enabled(focus)) {
    ClickButton(focus);
    return;
  }
  LRESULT def = Send(top->wnd, DM_GETDEFID, 0, 0);
  int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
  HWND button = nullptr;
  for (HWND c : NavigationList(top))
    if (c->id == id && c->kind == Kind::Button) button = c;
  // A disabled button blocks the command, but a missing one does not: the dialog then gets
  // WM_COMMAND with a null lParam, so Enter works without an OK button.
  if (button != nullptr && !Enabled(button)) return;
  Send(top->wnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void Cancel(HWND top) {
  HWND button = nullptr;
  // Looks at direct children only, unlike PressDefault, so an IDCANCEL button on a sheet's page
  // does not count.
  for (HWND c : top->children)
    if (c->id == IDCANCEL && c->kind == Kind::Button) button = c;
  if (button != nullptr && !Enabled(button)) return;
  Send(top->wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Returns true when the key is used up and must not reach the widget, false to let Qt deliver it.
// The order matters: the Ctrl+Tab branch has to precede the plain Tab branch, which does not test
// Ctrl.
bool HandleKey(QWidget* target, QKeyEvent* e) {
  HWND at = FromWidget(target);
  if (at == nullptr) return false;
  HWND top = TopDialog(at);
  if (top == nullptr || !IsLive(top)) return false;
  HWND focus = at;
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int key = e->key();

  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && ctrl) {
    if (!IsSheet(top)) return false;
    bool back = shift || key == Qt::Key_Backtab;
    int count = PageCount(top);
    // Adding count - 1 steps back without a negative remainder: with 3 pages and page 0 active, (0
    // + 2) % 3 = 2, the last page.
    if (count > 0) SwitchPage(top, (ActivePage(top) + (back ? count - 1 : 1)) % count);
    return true;
  }
  if ((key == Qt::Key_PageDown || key == Qt::Key_PageUp) && ctrl && IsSheet(top)) {
    int count = PageCount(top);
    if (count > 0)
      SwitchPage(top, (ActivePage(top) + (key == Qt::Key_PageUp ? count - 1 : 1)) % count);
    return true;
  }
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    if (alt) return false;
    HWND next = NextTabItem(top, focus == top ? nullptr : focus, shift || key == Qt::Key_Backtab);
    if (next != nullptr) FocusControl(CheckedInGroup(top, next), true);
    return true;
  }
  if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
    if (ctrl || alt) return false;
    if (focus->kind == Kind::Edit) return false;  // the edit moves its caret
    bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    if (focus->kind == Kind::Tab && IsSheet(top)) {
      int to = ActivePage(top) + (back ? -1 : 1);
      if (to >= 0 && to < PageCount(top)) SwitchPage(top, to);
      return true;
    }
    if (focus == top) return true;
    HWND next = NextGroupItem(top, focus, back);
    if (next != nullptr && next != focus) {
      FocusControl(next, true);
      if (IsAutoRadio(next) && GetCheck(next) != BST_CHECKED) ClickButton(next);
    }
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (ctrl || alt) return false;
    PressDefault(top, focus);
    return true;
  }
  if (key == Qt::Key_Escape) {
    if (ctrl || alt) return false;
    Cancel(top);
    return true;
  }
  QString text = e->text();
  // Letters and digits come from the key code, because the text can be empty or altered while
  // modifiers are held; other letters fall back to the text. Lower case matches what Mnemonic
  // returns for a control text.
  QChar ch;
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    ch = QChar(static_cast<char16_t>('a' + (key - Qt::Key_A)));
  else if (key >= Qt::Key_0 && key <= Qt::Key_9)
    ch = QChar(static_cast<char16_t>('0' + (key - Qt::Key_0)));
  else if (!text.isEmpty() && text[0].isLetterOrNumber())
    ch = text[0].toLower();
  if (!ch.isNull() && !ctrl) {
    // Without Alt a letter is a mnemonic only where the focus does not take characters.
    if (!alt && focus->kind == Kind::Edit) return false;
    if (Mnemonic(top, focus, ch)) return true;
    return alt;
  }
  return false;
}

class KeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::KeyPress || !obj->isWidgetType()) return false;
    return HandleKey(static_cast<QWidget*>(obj), static_cast<QKeyEvent*>(ev));
  }
};

}  // namespace

// Needs the application object: called earlier it does nothing and can be called again. The static
// pointer keeps a second filter from being installed, and the application owns the filter as its
// QObject parent.
void InstallKeyFilter() {
  static KeyFilter* filter = nullptr;
  if (filter != nullptr || QCoreApplication::instance() == nullptr) return;
  filter = new KeyFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

std::vector<HWND> NavigationList(HWND top) {
  std::vector<HWND> out;
  if (!IsLive(top)) return out;
  if (IsSheet(top)) {
    // The tab control, the page's controls, then the buttons: the platform sheet's order.
    HWND page = reinterpret_cast<HWND>(Send(top, PSM_GETCURRENTPAGEHWND, 0, 0));
    for (HWND c : top->children) {
      if (c->kind == Kind::Page) continue;
      out.push_back(c);
      // The active page's controls are spliced in right after the tab control. For the children
      // Tab, Page, OK, Cancel the list is Tab, the page's controls, OK, Cancel.
      if (c->kind == Kind::Tab && page != nullptr) AppendControls(page, out);
    }
    return out;
  }
  AppendControls(top, out);
  return out;
}

HWND NextTabItem(HWND top, HWND from, bool previous) {
  if (!IsLive(top)) return nullptr;
  if (top->kind == Kind::Page && IsLive(top->parent) && IsSheet(top->parent)) top = top->parent;
  std::vector<HWND> list = NavigationList(top);
  int n = static_cast<int>(list.size());
  if (n == 0) return nullptr;
  int start = from != nullptr ? IndexOf(list, from) : -1;
  // Without a starting control, start is set so that the first step lands on an end: with n = 4,
  // forward gives (3 + 1) % 4 = 0 and backward (0 - 1 + 8) % 4 = 3. The n * 2 keeps the dividend
  // positive, and k = n lets from itself be returned if it is the only stop.
  if (start < 0) start = previous ? 0 : n - 1;
  for (int k = 1; k <= n; ++k) {
    int i = previous ? (start - k + n * 2) % n : (start + k) % n;
    HWND c = list[static_cast<size_t>(i)];
    if ((c->style & WS_TABSTOP) && Visible(c) && Enabled(c)) return c;
  }
  return nullptr;
}

HWND NextGroupItem(HWND top, HWND from, bool previous) {
  if (!IsLive(top) || from == nullptr) return nullptr;
  if (top->kind == Kind::Page && IsLive(top->parent) && IsSheet(top->parent)) top = top->parent;
  // The group is the run of siblings from a WS_GROUP control up to the next one.
  HWND parent = from->parent;
  if (!IsLive(parent)) return nullptr;
  std::vector<HWND> siblings;
  AppendControls(parent, siblings);
  int i = IndexOf(siblings, from);
  if (i < 0) return nullptr;
  int first = i;
  while (first > 0 && !(siblings[static_cast<size_t>(first)]->style & WS_GROUP)) --first;
  int last = i + 1;
  while (last < static_cast<int>(siblings.size()) &&
         !(siblings[static_cast<size_t>(last)]->style & WS_GROUP))
    ++last;
  int n = last - first;
  for (int k = 1; k < n; ++k) {
    // Wraps within the group and never reaches from, since k stays below n. For a group at indexes
    // 2 to 4, forward from 4 gives 2 + (2 + 1) % 3 = 2 and backward from 2 gives 2 + (0 + 2) % 3 =
    // 4.
    int j = first + ((i - first + (previous ? n - k : k)) % n);
    HWND c = siblings[static_cast<size_t>(j)];
    if (TakesFocus(c) && Visible(c) && Enabled(c)) return c;
  }
  return from;
}

void FocusControl(HWND h, bool selectEditText) {
  if (!IsLive(h) || !h->widget) return;
  QWidget* w = h->widget;
  if (QWidget* proxy = w->focusProxy()) w = proxy;
  // As on the dialogs of this platform, the focused control always shows its focus rectangle;
  // Qt draws it only once it believes the keyboard is in use.
  w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
  w->setFocus(Qt::OtherFocusReason);
  if (selectEditText && h->kind == Kind::Edit) {
    if (auto* e = dynamic_cast<QLineEdit*>(h->widget.data())) e->selectAll();
  }
}

// Uses the focus widget that Qt remembers for the window even while it is inactive; gives null
// when the focus is on the dialog itself.
HWND FocusedControl(HWND top) {
  if (!IsLive(top) || !top->widget) return nullptr;
  QWidget* f = top->widget->focusWidget();
  if (f == nullptr) return nullptr;
  HWND h = FromWidget(f);
  return h == top ? nullptr : h;
}

}  // namespace fw
