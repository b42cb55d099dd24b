// Dialogs from templates: the fixed font and Windows' base units, controls placed in dialog
// units, the window geometry operations, the modal run, and windows that are gone.
#include <filesystem>
#ifndef _WIN32
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#endif

#include "tests/framework/tiny_dialog.h"

namespace {

RECT ClientRectOf(CWnd* dlg, int id) {
  RECT r;
  dlg->GetDlgItem(id)->GetWindowRect(&r);
  dlg->ScreenToClient(&r);
  return r;
}

TEST_F(TinyDialogTest, FontAndBaseUnitsAsWindowsComputesThem) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  SIZE base = test_support::DialogBaseUnits(&dlg);
#ifndef _WIN32  // the fonts are the platform's: Wine draws "MS Sans Serif" with a face of its
                // choice
  // "MS Sans Serif" 8 points is drawn with Liberation Sans, 11 pixels at 96 dpi.
  EXPECT_EQ(test_support::FontFamily(&dlg), "Liberation Sans");
  EXPECT_EQ(test_support::FontPixelSize(&dlg), 11);
  EXPECT_EQ(test_support::FontFamily(dlg.GetDlgItem(IDC_START)), "Liberation Sans");

  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(11);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferNoHinting);
  QFontMetrics fm(f);
  int width52 =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(base.cx, (width52 / 26 + 1) / 2);  // the rounded average width of the 52 letters
  EXPECT_EQ(base.cy, fm.height());
#else
  // The template's font, whichever face Wine draws it with, which the controls have too.
  EXPECT_FALSE(test_support::FontFamily(&dlg).empty());
  EXPECT_EQ(test_support::FontFamily(dlg.GetDlgItem(IDC_START)), test_support::FontFamily(&dlg));
  EXPECT_EQ(test_support::FontPixelSize(&dlg), 11);  // 8 points at 96 dots an inch
#endif
  EXPECT_GE(base.cx, 5);
  EXPECT_LE(base.cx, 7);

  // Template coordinates are dialog units: x * cx / 4, y * cy / 8, rounded.
  auto mul = [](int a, int b, int c) { return (a * b + c / 2) / c; };
  RECT start = ClientRectOf(&dlg, IDC_START);  // 247, 18, 32, 14
  EXPECT_EQ(start.left, mul(247, base.cx, 4));
  EXPECT_EQ(start.top, mul(18, base.cy, 8));
  EXPECT_EQ(start.right - start.left, mul(32, base.cx, 4));
  EXPECT_EQ(start.bottom - start.top, mul(14, base.cy, 8));
  RECT client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client.right, mul(292, base.cx, 4));
  EXPECT_EQ(client.bottom, mul(120, base.cy, 8));

  RECT r = {0, 0, 4, 32};
  dlg.MapDialogRect(&r);
  EXPECT_EQ(r.right, base.cx);
  EXPECT_EQ(r.bottom, base.cy * 4);

  // Kinds and styles from the template.
  EXPECT_EQ(test_support::Kind(dlg.GetDlgItem(IDC_COUNT)), "EDIT");
  EXPECT_EQ(test_support::Kind(dlg.GetDlgItem(IDC_LABEL)), "STATIC");
  EXPECT_TRUE(dlg.GetDlgItem(IDC_COUNT)->GetStyle() & ES_NUMBER);
  EXPECT_EQ(dlg.GetDefID(), static_cast<DWORD>(MAKELONG(IDOK, DC_HASDEFID)));
  EXPECT_EQ(dlg.GetDlgItem(IDC_START)->GetDlgCtrlID(), IDC_START);
  EXPECT_EQ(dlg.GetDlgItem(IDC_START)->GetParent(), &dlg);
  EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);

  dlg.ShowWindow(SW_SHOW);
  auto png = std::filesystem::temp_directory_path() / "fw_tiny_dialog.png";
  EXPECT_TRUE(test_support::SavePng(&dlg, png.string()));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  if (!std::getenv("FW_KEEP_PNG")) std::filesystem::remove(png);
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, MovingResizingAndCentring) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  CWnd* start = dlg.GetDlgItem(IDC_START);
  RECT before = ClientRectOf(&dlg, IDC_START);
  start->SetWindowPos(nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT moved = ClientRectOf(&dlg, IDC_START);
  EXPECT_EQ(moved.left, 10);
  EXPECT_EQ(moved.top, 20);
  EXPECT_EQ(moved.right - moved.left, before.right - before.left);
  start->SetWindowPos(nullptr, 0, 0, 70, 30, SWP_NOMOVE | SWP_NOZORDER);
  RECT sized = ClientRectOf(&dlg, IDC_START);
  EXPECT_EQ(sized.left, 10);
  EXPECT_EQ(sized.right - sized.left, 70);
  EXPECT_EQ(sized.bottom - sized.top, 30);

  RECT w;
  dlg.GetWindowRect(&w);
  dlg.SetWindowPos(nullptr, 0, 0, w.right - w.left, w.bottom - w.top - 25,
                   SWP_NOMOVE | SWP_NOZORDER);
  RECT w2;
  dlg.GetWindowRect(&w2);
  EXPECT_EQ(w2.bottom - w2.top, w.bottom - w.top - 25);
  EXPECT_EQ(w2.left, w.left);

  dlg.CenterWindow();
  dlg.GetWindowRect(&w);
  const POINT centre = WorkAreaCentre();
  EXPECT_LE(std::abs((w.left + w.right) / 2 - centre.x), 1);
  EXPECT_LE(std::abs((w.top + w.bottom) / 2 - centre.y), 1);
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, ModalRunEndsWithItsResultAndTheWindowGoes) {
  CTinyDlg dlg;
  dlg.onInit = [](CTinyDlg* d) { d->SetDlgItemInt(IDC_COUNT, 42, FALSE); };
  CWnd* seen = nullptr;
  test_support::OnNextModal([&](CWnd* w) {
    seen = w;
    EXPECT_EQ(test_support::CurrentModal(), &dlg);
    EXPECT_TRUE(dlg.IsWindowVisible());
    test_support::Click(w, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(seen, &dlg);
  EXPECT_EQ(dlg.m_nCount, 42);  // OnOK exchanged the count
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(test_support::CurrentModal(), nullptr);

  // A refused exchange keeps the dialog open; Esc then cancels it.
  CTinyDlg second;
  second.onInit = [](CTinyDlg* d) { d->SetDlgItemText(IDC_COUNT, "0"); };
  test_support::OnNextModal([&](CWnd* w) {
    test_support::Click(w, IDOK);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].owner, w->m_hWnd);  // the box belongs to the dialog
    EXPECT_TRUE(w->IsWindowVisible());
    test_support::PressKey(w, VK_ESCAPE);
  });
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  EXPECT_EQ(second.events, (std::vector<std::string>{"change", "ok", "cancel"}));

  // The close box is Cancel too.
  CTinyDlg third;
  test_support::OnNextModal([&](CWnd* w) { test_support::CloseBox(w); });
  EXPECT_EQ(third.DoModal(), IDCANCEL);
  EXPECT_EQ(third.events, std::vector<std::string>{"cancel"});

  // No template: -1 at once.
  CDialog missing(4711);
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(TinyDialogTest, CallsOnAWindowThatIsGoneDoNothing) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  CWnd* start = dlg.GetDlgItem(IDC_START);
  dlg.DestroyWindow();
  // The control's object is still there, without a window.
  EXPECT_EQ(start->m_hWnd, nullptr);
  EXPECT_EQ(start->EnableWindow(TRUE), FALSE);
  start->SetWindowText("x");
  char text[8] = "?";
  EXPECT_EQ(start->GetWindowText(text, sizeof(text)), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(dlg.GetDlgItem(IDC_START), nullptr);
  dlg.SetDlgItemInt(IDC_COUNT, 5);
  EXPECT_EQ(dlg.UpdateData(TRUE), FALSE);
  EXPECT_EQ(dlg.SendMessage(BM_GETCHECK), 0);
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
