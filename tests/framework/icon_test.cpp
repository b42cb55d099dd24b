// Icons from the compiled resources: the application loads icons by number, a window keeps the
// icon it is given, and an icon control takes the icon's size and shows its picture.
#include <filesystem>
#ifndef _WIN32
#include <QImage>
#endif

#include "tests/framework/fixture.h"

namespace {

// A 16 x 16 icon in 16 colours whose every pixel is colour 1, pure red.
std::vector<unsigned char> RedIcon() {
  std::vector<unsigned char> b;
  auto u16 = [&](unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0);
  u16(1);
  u16(1);  // icon directory: one image
  b.insert(b.end(), {16, 16, 16, 0});
  u16(1);
  u16(4);
  u32(40 + 64 + 128 + 64);
  u32(22);
  u32(40);  // BITMAPINFOHEADER
  u32(16);
  u32(32);  // the colour rows and the mask rows
  u16(1);
  u16(4);
  for (int i = 0; i < 6; ++i) u32(0);
  for (int i = 0; i < 16; ++i) {  // palette: 0 black, 1 red, the rest black
    if (i == 1)
      b.insert(b.end(), {0, 0, 255, 0});
    else
      b.insert(b.end(), {0, 0, 0, 0});
  }
  b.insert(b.end(), 128, 0x11);  // every pixel colour 1
  b.insert(b.end(), 64, 0x00);   // mask: all opaque
  return b;
}

const char kScript[] = R"(
#include <windows.h>
300 DIALOG 0, 0, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
CAPTION "Icon"
FONT 8, "MS Sans Serif"
BEGIN
  ICON 4242, 3001, 10, 10, 21, 20
  LTEXT "Vantrel & Co", -1, 50, 10, 60, 10, SS_NOPREFIX
END
)";

// The icons of a module registered for the test's duration.
class IconTest : public FrameworkTest {
 protected:
  IconTest() {
    icons.icons.push_back(rc::Icon{4242, RedIcon()});
    rc::RegisterModule(&icons);
  }
  ~IconTest() override { rc::UnregisterModule(&icons); }
  rc::Module icons;
  ScopedModule module{kScript};
};

TEST_F(IconTest, ApplicationLoadsIconsByNumberAndAWindowKeepsItsIcon) {
  HICON h = AfxGetApp()->LoadIcon(4242);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(AfxGetApp()->LoadIcon(4243), nullptr);
  CDialog dlg(300);
  ASSERT_TRUE(dlg.Create(300));
  EXPECT_EQ(dlg.SetIcon(h, TRUE), nullptr);
  EXPECT_EQ(dlg.GetIcon(TRUE), h);
  EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_SETICON, ICON_BIG, 0)), h);
  dlg.DestroyWindow();
}

TEST_F(IconTest, IconControlTakesTheIconsSizeAndShowsIt) {
  CDialog dlg(300);
  ASSERT_TRUE(dlg.Create(300));
  CWnd* icon = dlg.GetDlgItem(3001);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(test_support::Kind(icon), "ICON");
  RECT r;
  icon->GetClientRect(&r);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 32);

  test_support::ProcessEvents();
  auto png = std::filesystem::path(::testing::TempDir()) / "fw_icon.png";
  ASSERT_TRUE(test_support::SavePng(&dlg, png.string()));
#ifdef _WIN32  // the picture is read back with Qt; here the control says what it shows
  EXPECT_EQ(reinterpret_cast<HICON>(icon->SendMessage(STM_GETICON)), AfxGetApp()->LoadIcon(4242));
#else
  QImage shot(QString::fromStdString(png.string()));
  RECT ir;
  icon->GetWindowRect(&ir);
  dlg.ScreenToClient(&ir);
  EXPECT_EQ(shot.pixelColor(ir.left + 16, ir.top + 16), QColor(Qt::red));
#endif
  std::filesystem::remove(png);
  dlg.DestroyWindow();
}

}  // namespace
