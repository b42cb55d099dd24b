// MessageBoxA: a Qt message box with the icon, buttons and caption that the style asks for, owned
// by the window given; shown on the user-interface thread whoever calls it. A test binary's hook
// may answer it instead.
#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include "framework/windows/private/hooks.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"

namespace {

struct ButtonChoice {
  QMessageBox::StandardButton qt;
  int id;
};

std::vector<ButtonChoice> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT},
              {QMessageBox::Retry, IDRETRY},
              {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int Show(HWND hWnd, LPCSTR lpText, const std::string& caption, UINT uType) {
  int answer = 0;
  if (fw::MessageBoxHook hook = fw::g_messageBoxHook.load();
      hook != nullptr && hook(hWnd, lpText, caption, uType, &answer))
    return answer;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  QWidget* owner = nullptr;
  if (fw::IsLive(hWnd) && hWnd->widget) owner = hWnd->widget->window();
  std::vector<ButtonChoice> buttons = ButtonsFor(uType);
  QMessageBox box(IconFor(uType), fw::FromAnsi(caption.c_str()), fw::FromAnsi(lpText),
                  QMessageBox::NoButton, owner);
  // Plain captions: the platform's message-box buttons carry no pictures.
  for (const ButtonChoice& b : buttons) box.addButton(b.qt)->setIcon(QIcon());
  size_t def = ((uType & MB_DEFMASK) >> 8);
  if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
  // Esc answers Cancel where there is one, else the only button of an OK box.
  for (const ButtonChoice& b : buttons)
    if (b.id == IDCANCEL || buttons.size() == 1) box.setEscapeButton(b.qt);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const ButtonChoice& b : buttons)
    if (clicked == box.button(b.qt)) return b.id;
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

}  // namespace

constinit std::atomic<fw::MessageBoxHook> fw::g_messageBoxHook{nullptr};

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  std::string caption = lpCaption != nullptr ? lpCaption : "Error";
  std::string text = lpText != nullptr ? lpText : "";
  return fw::OnUi([&] { return Show(hWnd, text.c_str(), caption, uType); });
}
