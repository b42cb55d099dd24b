// Data exchange of an int with an edit: the conversion and validation table, the value stored
// before validation, the message box and the focus after a failure, and the lock on the dialog's
// own notifications while the exchange runs.
#include <climits>
#include <cstdlib>

#include "tests/framework/tiny_dialog.h"
#include "tests/support/Environment.h"

namespace {

const char kInt[] = "Please enter an integer.";
const char kRange[] = "Please enter an integer between 1 and 99999.";

struct Case {
  const char* text;
  bool ok;
  int value;            // m_nCount afterwards (it starts at 77)
  const char* message;  // nullptr when none
};

const Case kCases[] = {
    {"10", true, 10, nullptr},
    {"  42\t", true, 42, nullptr},
    {"\t 7 \t ", true, 7, nullptr},
    {"+7", true, 7, nullptr},
    {"1", true, 1, nullptr},
    {"99999", true, 99999, nullptr},
    {"0", false, 0, kRange},  // converted, stored, then refused
    {"-5", false, -5, kRange},
    {"100000", false, 100000, kRange},
    {"99999999999", false, INT_MAX, kRange},
    {"", false, 77, kInt},  // no number: the field keeps its value
    {"   ", false, 77, kInt},
    {"12a", false, 77, kInt},
    {"1 2", false, 77, kInt},
    {"--1", false, 77, kInt},
    {"-", false, 77, kInt},
    {"0x10", false, 77, kInt},
    // Only the first 31 characters are read: what follows them is never seen.
    {"5                              x", true, 5, nullptr},
    {"                               5", false, 77, kInt},
};

TEST_F(TinyDialogTest, IntegerExchangeTable) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    boxes.Clear();
    dlg.m_nCount = 77;
    dlg.SetDlgItemText(IDC_COUNT, c.text);
    test_support::Focus(&dlg, IDC_START);
    EXPECT_EQ(dlg.UpdateData(TRUE), c.ok ? TRUE : FALSE);
    EXPECT_EQ(dlg.m_nCount, c.value);
    auto calls = boxes.Calls();
    if (c.message == nullptr) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(test_support::FocusedID(&dlg), IDC_START);
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, c.message);
      EXPECT_EQ(calls[0].caption, AfxGetAppName());
      EXPECT_EQ(calls[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
      // The focus goes to the edit with its whole text selected.
      EXPECT_EQ(test_support::FocusedID(&dlg), IDC_COUNT);
      EXPECT_TRUE(test_support::AllTextSelected(dlg.GetDlgItem(IDC_COUNT)));
    }
  }
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, ExchangeTowardsTheControlsWritesDecimalAndNeverValidates) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  for (int v : {0, -42, 123456, INT_MIN}) {
    dlg.m_nCount = v;
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    char text[32];
    dlg.GetDlgItemText(IDC_COUNT, text, sizeof(text));
    EXPECT_EQ(std::string(text), std::to_string(v));
  }
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_STREQ(AfxGetAppName(), "framework_windows_test");
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, OwnNotificationsAreIgnoredWhileTheExchangeRuns) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.events.clear();
  dlg.m_nCount = 5;
  dlg.UpdateData(FALSE);  // writes "5": its change notification is dropped
  EXPECT_TRUE(dlg.events.empty());
  dlg.SetDlgItemInt(IDC_COUNT, 6, FALSE);  // outside the exchange: heard
  EXPECT_EQ(dlg.events, std::vector<std::string>{"change"});
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, ChangeHandlerThatValidatesAndPutsBackTen) {
  // The count page's pattern: every change validates; a number out of range is answered and
  // replaced by 10, and the write of 10 does not run the handler again.
  CTinyDlg dlg;
  dlg.m_bFixOnChange = true;
  dlg.onInit = [](CTinyDlg* d) { d->SetDlgItemInt(IDC_COUNT, 10, FALSE); };
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  EXPECT_EQ(dlg.m_nCount, 10);
  EXPECT_EQ(boxes.Count(), 0u);

  dlg.events.clear();
  test_support::Focus(&dlg, IDC_COUNT);
  dlg.GetDlgItem(IDC_COUNT)->SendMessage(EM_SETSEL, 0, -1);
  test_support::TypeText(&dlg, "0");  // replaces the selected "10"
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, kRange);
  EXPECT_EQ(dlg.m_nCount, 10);
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_COUNT)), "10");
  EXPECT_EQ(dlg.events, std::vector<std::string>{"change"});

  // Deleting the text: "Please enter an integer.", the edit stays empty, the field keeps 10.
  boxes.Clear();
  dlg.GetDlgItem(IDC_COUNT)->SendMessage(EM_SETSEL, 0, -1);
  test_support::PressKey(&dlg, VK_BACK);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, kInt);
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_COUNT)), "");
  EXPECT_EQ(dlg.m_nCount, 10);

  // Typed letters are refused by the digits-only edit; digits are taken.
  boxes.Clear();
  test_support::TypeText(&dlg, "a7");
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_COUNT)), "7");
  EXPECT_EQ(dlg.m_nCount, 7);
  EXPECT_EQ(boxes.Count(), 0u);
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, DialogItemNumbers) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  dlg.SetDlgItemInt(IDC_COUNT, static_cast<UINT>(-1), FALSE);
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_COUNT)), "4294967295");
  dlg.SetDlgItemInt(IDC_COUNT, static_cast<UINT>(-1), TRUE);
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_COUNT)), "-1");

  struct {
    const char* text;
    BOOL bSigned;
    UINT value;
    BOOL ok;
  } reads[] = {
      {"250", TRUE, 250, TRUE},        {"  -3", TRUE, static_cast<UINT>(-3), TRUE},
      {"-3", FALSE, 0, FALSE},         {"", TRUE, 0, FALSE},
      {"abc", TRUE, 0, FALSE},         {"4294967295", FALSE, 4294967295u, TRUE},
      {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    UINT value = r.value;
    BOOL translated = r.ok;
    // Wine's GetDlgItemInt reads an unsigned number with strtoul, which takes a minus sign and
    // negates the number; Windows documents no sign for an unsigned one.
    if (test_support::RunningOnWine() && !r.bSigned && r.text[0] == '-') {
      value = 0u - static_cast<UINT>(std::atoi(r.text + 1));
      translated = TRUE;
    }
    dlg.SetDlgItemText(IDC_COUNT, r.text);
    BOOL ok = 2;
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_COUNT, &ok, r.bSigned), value);
    EXPECT_EQ(ok, translated);
    EXPECT_EQ(dlg.GetDlgItemInt(IDC_COUNT, nullptr, r.bSigned), value);
  }
  EXPECT_EQ(dlg.GetDlgItemInt(4711, nullptr, TRUE), 0u);
  dlg.DestroyWindow();
}

}  // namespace
