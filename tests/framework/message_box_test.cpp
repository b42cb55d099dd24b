// Message boxes: the Qt box with the icon, buttons, caption and owner the style asks for; the
// framework's boxes with the application's name; a framework exception out of a handler turned
// into its message box while the program goes on.
#ifndef _WIN32
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#endif

#include "tests/framework/tiny_dialog.h"

namespace {

TEST_F(TinyDialogTest, RecorderTakesOwnerTextCaptionAndStyle) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  boxes.SetHandler([](const test_support::MessageBoxCall& c) {
    return (c.style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  });
  EXPECT_EQ(dlg.MessageBox("Log file is in use.", "Vantrel", MB_OK | MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(::MessageBoxA(nullptr, "Question?", nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(dlg.MessageBox("No caption given"), IDOK);
  AfxMessageBox("Framework box");  // MB_OK without an icon gets the exclamation
  AfxMessageBox("Stop box", MB_ICONSTOP);

  auto calls = boxes.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].owner, dlg.m_hWnd);
  EXPECT_EQ(calls[0].text, "Log file is in use.");
  EXPECT_EQ(calls[0].caption, "Vantrel");
  EXPECT_EQ(calls[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(calls[1].owner, nullptr);
  EXPECT_EQ(calls[1].caption, "Error");
  EXPECT_EQ(calls[2].caption, "framework_windows_test");
  EXPECT_EQ(calls[3].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(calls[3].caption, "framework_windows_test");
  EXPECT_EQ(calls[4].style, static_cast<UINT>(MB_ICONSTOP));
  dlg.DestroyWindow();
}

// The Qt backend's own box; on Windows the box is the system's.
#ifndef _WIN32
TEST_F(TinyDialogTest, QtBoxHasTheIconCaptionButtonsAndOwner) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.ShowWindow(SW_SHOW);
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    int pictures = 0;  // buttons that show an icon beside their caption
    QString parentTitle;
  } seen;
  recorder.reset();  // the real box this time
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
    }
    ASSERT_NE(box, nullptr);
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = static_cast<int>(box->buttons().size());
    for (QAbstractButton* b : box->buttons()) seen.pictures += b->icon().isNull() ? 0 : 1;
    seen.parentTitle =
        box->parentWidget() != nullptr ? box->parentWidget()->windowTitle() : QString();
    box->button(QMessageBox::No)->click();
  });
  int answer = ::MessageBoxA(dlg.m_hWnd, "Go on?", "Caption", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(seen.title, QStringLiteral("Caption"));
  EXPECT_EQ(seen.text, QStringLiteral("Go on?"));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.buttons, 2);
  EXPECT_EQ(seen.pictures, 0);
  EXPECT_EQ(seen.parentTitle, QStringLiteral("Tiny"));  // owned by the dialog

  // The box's keys are its own: Enter answers the box, not the dialog's default button.
  dlg.events.clear();
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &release);
  });
  EXPECT_EQ(::MessageBoxA(dlg.m_hWnd, "Sure?", "Caption", MB_OKCANCEL), IDOK);
  EXPECT_TRUE(dlg.events.empty());
  dlg.DestroyWindow();
}
#endif

TEST_F(TinyDialogTest, ExceptionFromAHandlerBecomesItsMessageBox) {
  CTinyDlg dlg;
  dlg.m_bEnds = false;
  bool after = false;
  dlg.onStart = [&] {
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, "C:\\Logs\\Probix.log");
  };
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  EXPECT_TRUE(test_support::Click(&dlg, IDC_START));
  after = true;  // the program goes on after the handler was abandoned
  auto calls = boxes.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Disk full while accessing C:\\Logs\\Probix.log.");
  EXPECT_EQ(calls[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
  EXPECT_EQ(calls[0].caption, "framework_windows_test");

  boxes.Clear();
  dlg.onStart = [] { throw CFileException(CFileException::badSeek, -1, "/tmp/x.log"); };
  test_support::PressKey(&dlg, 'S', MOD_ALT);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "Seek failed on /tmp/x.log");
  EXPECT_TRUE(after);
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"start", "start"}));
  dlg.DestroyWindow();
}

}  // namespace
