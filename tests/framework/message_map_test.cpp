// Run-time classes and message maps: class records and dynamic creation, map entries found in the
// class's own map before its base's, each kind of entry called with its arguments, commands that
// no window handles going on to the application, and Default() continuing a message.
#include <vector>

#include "tests/framework/fixture.h"

namespace {

const char kScript[] = R"(
#include <windows.h>
200 DIALOG 0, 0, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Maps"
FONT 8, "MS Sans Serif"
BEGIN
  PUSHBUTTON "Base", 201, 5, 5, 40, 14
  PUSHBUTTON "Both", 202, 5, 25, 40, 14
  EDITTEXT 203, 50, 5, 40, 14
END
)";

class CBaseDlg : public CDialog {
  DECLARE_DYNAMIC(CBaseDlg)

 public:
  CBaseDlg() : CDialog(200) {}
  std::vector<std::string> calls;

 protected:
  afx_msg void OnBaseButton() { calls.push_back("base:201"); }
  afx_msg void OnBoth() { calls.push_back("base:202"); }
  afx_msg void OnRange(UINT nID) { calls.push_back("range:" + std::to_string(nID)); }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(CBaseDlg, CDialog)
BEGIN_MESSAGE_MAP(CBaseDlg, CDialog)
ON_BN_CLICKED(201, OnBaseButton)
ON_BN_CLICKED(202, OnBoth)
ON_COMMAND_RANGE(300, 309, OnRange)
END_MESSAGE_MAP()

class CDerivedDlg : public CBaseDlg {
  DECLARE_DYNCREATE(CDerivedDlg)

 public:
  HCURSOR m_hDragIcon = reinterpret_cast<HCURSOR>(0x1234);
  int m_nPaint = 0;
  std::vector<UINT> sysCommands;

 protected:
  afx_msg void OnBoth() { calls.push_back("derived:202"); }
  afx_msg void OnEditChange() { calls.push_back("derived:change"); }
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
    sysCommands.push_back(nID);
    CBaseDlg::OnSysCommand(nID, lParam);
  }
  afx_msg void OnPaint() {
    ++m_nPaint;
    Default();
  }
  afx_msg HCURSOR OnQueryDragIcon() { return m_hDragIcon; }
  void OnCancel() override { calls.push_back("cancel"); }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CDerivedDlg, CBaseDlg)
BEGIN_MESSAGE_MAP(CDerivedDlg, CBaseDlg)
ON_BN_CLICKED(202, OnBoth)
ON_EN_CHANGE(203, OnEditChange)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

class MessageMapTest : public FrameworkTest {
 protected:
  ScopedModule module{kScript};
};

TEST(RuntimeClassTest, RecordsNameBaseAndCreation) {
  EXPECT_STREQ(RUNTIME_CLASS(CDerivedDlg)->m_lpszClassName, "CDerivedDlg");
  EXPECT_TRUE(RUNTIME_CLASS(CDerivedDlg)->IsDerivedFrom(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(RUNTIME_CLASS(CPropertyPage)->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_FALSE(RUNTIME_CLASS(CDialog)->IsDerivedFrom(RUNTIME_CLASS(CDerivedDlg)));
  EXPECT_FALSE(RUNTIME_CLASS(CWinApp)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));

  // Dynamic creation only for DECLARE_DYNCREATE classes.
  EXPECT_EQ(RUNTIME_CLASS(CBaseDlg)->CreateObject(), nullptr);
  CObject* made = RUNTIME_CLASS(CDerivedDlg)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CBaseDlg)));
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(made->IsKindOf(RUNTIME_CLASS(CPropertySheet)));
  EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CDerivedDlg));
  delete made;
}

TEST_F(MessageMapTest, OwnEntryBeforeBaseAndBaseReachedThroughTheChain) {
  CDerivedDlg dlg;
  ASSERT_TRUE(dlg.Create(200));
  test_support::Click(&dlg, 201);  // only the base maps it
  test_support::Click(&dlg, 202);  // both map it: the derived entry wins
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(304, 0), 0);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(310, 0), 0);  // outside the range: nobody
  dlg.SetDlgItemText(203, "x");                        // EN_CHANGE
  EXPECT_EQ(dlg.calls,
            (std::vector<std::string>{"base:201", "derived:202", "range:304", "derived:change"}));
  dlg.DestroyWindow();
}

TEST_F(MessageMapTest, HandlerSignaturesAndDefault) {
  CDerivedDlg dlg;
  ASSERT_TRUE(dlg.Create(200));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hDragIcon);

  // The handler passes the close command on with Default(): the dialog's default processing turns
  // it into WM_CLOSE and then the Cancel command.
  dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  test_support::ProcessEvents();  // the dialog's default processing may post the command
  EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{SC_CLOSE});
  EXPECT_EQ(dlg.calls, std::vector<std::string>{"cancel"});

  dlg.ShowWindow(SW_SHOW);
  test_support::ProcessEvents();
  int before = dlg.m_nPaint;
  dlg.InvalidateRect(nullptr, TRUE);
  dlg.UpdateWindow();
  EXPECT_GT(dlg.m_nPaint, before);
  dlg.DestroyWindow();
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(MessageMapTest, CommandsNobodyHandlesGoToTheApplication) {
  CDerivedDlg dlg;
  ASSERT_TRUE(dlg.Create(200));
  int before = theTestApp.m_nHelp;
  dlg.SendMessage(WM_COMMAND, ID_HELP, 0);
  EXPECT_EQ(theTestApp.m_nHelp, before + 1);
  EXPECT_TRUE(AfxHelpEnabled());
  dlg.DestroyWindow();
}

}  // namespace
