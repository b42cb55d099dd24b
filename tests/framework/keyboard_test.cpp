// The dialog keyboard and the radio groups: auto radio buttons of one group exclude each other,
// Tab and Shift+Tab walk the tab stops in template order, arrows move (and check) inside a group,
// mnemonics, Enter for the focused or the default button, Esc for Cancel.
#include <fstream>
#include <iterator>

#include "tests/framework/tiny_dialog.h"

namespace {

int Checked(CTinyDlg& d, int id) {
  return static_cast<int>(d.GetDlgItem(id)->SendMessage(BM_GETCHECK));
}

TEST_F(TinyDialogTest, AutoRadioButtonsOfOneGroupExcludeEachOther) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.CheckRadioButton(IDC_ONCE, IDC_CONTINUOUS, IDC_ONCE);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_ONCE);
  dlg.events.clear();

  EXPECT_TRUE(test_support::Click(&dlg, IDC_CONTINUOUS));
  EXPECT_EQ(Checked(dlg, IDC_ONCE), BST_UNCHECKED);
  EXPECT_EQ(Checked(dlg, IDC_CONTINUOUS), BST_CHECKED);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_CONTINUOUS);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"mode"});

  // Clicking the checked button keeps it checked.
  EXPECT_TRUE(test_support::Click(&dlg, IDC_CONTINUOUS));
  EXPECT_EQ(Checked(dlg, IDC_CONTINUOUS), BST_CHECKED);

  // Another group (WS_GROUP on "Fast") leaves the first one alone.
  test_support::Click(&dlg, IDC_FAST);
  test_support::Click(&dlg, IDC_SLOW);
  EXPECT_EQ(Checked(dlg, IDC_FAST), BST_UNCHECKED);
  EXPECT_EQ(Checked(dlg, IDC_SLOW), BST_CHECKED);
#ifndef _WIN32  // Win32's last group, which no WS_GROUP ends, goes on round to the first controls
  EXPECT_EQ(Checked(dlg, IDC_CONTINUOUS), BST_CHECKED);
#endif

  // The first checked button by identifier; none checked gives 0.
  dlg.CheckDlgButton(IDC_REPEAT, BST_CHECKED);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_REPEAT);
  dlg.CheckRadioButton(IDC_ONCE, IDC_CONTINUOUS, 0);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), 0);

  // The check box answers BM_GETCHECK with 1 and 0.
  test_support::Click(&dlg, IDC_CLEAR);
  EXPECT_EQ(Checked(dlg, IDC_CLEAR), 1);
  test_support::Click(&dlg, IDC_CLEAR);
  EXPECT_EQ(Checked(dlg, IDC_CLEAR), 0);
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, TabWalksTheTabStopsInTemplateOrder) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  // OnInitDialog returned TRUE: the focus is on the first tab stop.
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_COUNT);
  const std::vector<int> order = {IDC_COUNT, IDC_CLEAR, 1017, IDC_START, IDC_STOP, IDOK, IDCANCEL};
  std::vector<int> seen;
  for (size_t i = 0; i < order.size(); ++i) {
    seen.push_back(test_support::FocusedID(&dlg));
    test_support::PressKey(&dlg, VK_TAB);
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_COUNT);  // round again

  test_support::PressKey(&dlg, VK_TAB, MOD_SHIFT);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDCANCEL);
  test_support::PressKey(&dlg, VK_TAB, MOD_SHIFT);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDOK);

  // A control that is disabled while it has the focus hands it to the next tab stop.
  test_support::Focus(&dlg, IDC_START);
  dlg.GetDlgItem(IDC_START)->EnableWindow(FALSE);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_STOP);
  dlg.GetDlgItem(IDC_START)->EnableWindow(TRUE);

  // A disabled control is no stop.
  dlg.GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
  test_support::Focus(&dlg, IDC_START);
  test_support::PressKey(&dlg, VK_TAB);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDOK);

  // Tab into an edit selects its text.
  dlg.SetDlgItemText(IDC_COUNT, "123");
  test_support::Focus(&dlg, IDCANCEL);
  test_support::PressKey(&dlg, VK_TAB);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_COUNT);
  EXPECT_TRUE(test_support::AllTextSelected(dlg.GetDlgItem(IDC_COUNT)));
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, ArrowsMoveInsideTheGroupAndCheckAutoRadioButtons) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.CheckRadioButton(IDC_ONCE, IDC_CONTINUOUS, IDC_ONCE);
  test_support::Focus(&dlg, IDC_ONCE);
  dlg.events.clear();
  test_support::PressKey(&dlg, VK_DOWN);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_CONTINUOUS);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_CONTINUOUS);
  test_support::PressKey(&dlg, VK_RIGHT);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_REPEAT);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_REPEAT);
  test_support::PressKey(&dlg, VK_UP);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_CONTINUOUS);
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"mode", "mode", "mode"}));
  // The group ends before "Times": from Repeat the next item is the count edit, not "Fast".
  test_support::PressKey(&dlg, VK_DOWN);
  test_support::PressKey(&dlg, VK_DOWN);
  EXPECT_EQ(test_support::FocusedID(&dlg), IDC_COUNT);
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_REPEAT);
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, MnemonicsEnterAndEsc) {
  CTinyDlg dlg;
  dlg.m_bEnds = false;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.SetDlgItemText(IDC_COUNT, "5");
  dlg.events.clear();

  test_support::PressKey(&dlg, 'S', MOD_ALT);  // "&Start"
  EXPECT_EQ(dlg.events, std::vector<std::string>{"start"});
  test_support::PressKey(&dlg, 'T');  // the focus is on a button: the letter alone is the mnemonic
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"start", "stop"}));
  test_support::PressKey(&dlg, 'L', MOD_ALT);  // "C&lear" toggles the check box
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CLEAR), 1u);
  test_support::PressKey(&dlg, 'R', MOD_ALT);  // "&Repeat" is checked
  EXPECT_EQ(dlg.GetCheckedRadioButton(IDC_ONCE, IDC_CONTINUOUS), IDC_REPEAT);
  test_support::PressKey(&dlg, 'N', MOD_ALT);  // a label gives the focus to the next control
  EXPECT_EQ(test_support::FocusedID(&dlg), 1017);
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"start", "stop", "clear", "mode"}));

  // In an edit a letter is typed, not a mnemonic.
  test_support::Focus(&dlg, IDC_COUNT);
  dlg.events.clear();
  test_support::PressKey(&dlg, 'S');
  EXPECT_TRUE(dlg.events.empty());

  // Enter: the default button unless a push button has the focus.
  test_support::PressKey(&dlg, VK_RETURN);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"ok"});
  dlg.events.clear();
  test_support::Focus(&dlg, IDC_START);
  test_support::PressKey(&dlg, VK_RETURN);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"start"});

  dlg.events.clear();
  test_support::PressKey(&dlg, VK_ESCAPE);
  EXPECT_EQ(dlg.events, std::vector<std::string>{"cancel"});
  dlg.DestroyWindow();
}

// How a control looks, as the bytes of its PNG.
std::string Picture(CWnd* pWnd, const char* name) {
  const std::string path = ::testing::TempDir() + name;
  if (!test_support::SavePng(pWnd, path)) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A control reached with the keyboard shows that it has the focus, as a button or check box of
// this platform draws its focus rectangle; without it a keyboard user cannot tell where he is.
TEST_F(TinyDialogTest, TheControlReachedByTabShowsItsFocus) {
  CTinyDlg dlg;
  dlg.m_bEnds = false;
  test_support::OnNextModal([&](CWnd* w) {
    for (const auto& [from, to] : {std::pair{IDC_COUNT, IDC_CLEAR}, std::pair{1017, IDC_START}}) {
      SCOPED_TRACE(to);
      test_support::Focus(w, from);
      test_support::ProcessEvents();
      const std::string unfocused = Picture(w->GetDlgItem(to), "unfocused.png");
      test_support::PressKey(w, VK_TAB);
      test_support::ProcessEvents();
      ASSERT_EQ(test_support::FocusedID(w), to);
      const std::string focused = Picture(w->GetDlgItem(to), "focused.png");
      ASSERT_FALSE(unfocused.empty());
      EXPECT_TRUE(focused != unfocused) << "the control looks the same with the focus";
    }
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
}

}  // namespace
