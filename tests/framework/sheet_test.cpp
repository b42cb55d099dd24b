// Property sheets: the platform sheet's child windows before and after its own initialisation,
// a derived sheet that moves and relabels them first, pages created when first shown, page
// changes that a page refuses, the apply flow with its "invalid, no change of page" answer, one
// reset per created page when the sheet is dismissed, and Help reaching the application.
#ifndef _WIN32
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#endif

#include "tests/framework/fixture.h"

namespace {

// The tests open real property sheets built from this dialog script and check the state seen from
// inside them. Each one hands a callback to OnNextModal and then calls DoModal; the callback runs
// while the sheet is up, drives it with clicks and keys, and has to bring about the sheet's end,
// or DoModal would not return. The pages write what they are told into one Log, so the order of
// events across pages can be compared as a single list. CThreePageSheet keeps the framework's own
// initialisation, while CRelabelSheet replaces it and records what existed at that moment.
const char kPages[] = R"(
#include <windows.h>
102 DIALOG 0, 0, 252, 151
STYLE WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CAPTION | WS_SYSMENU
CAPTION "Product"
FONT 8, "MS Sans Serif"
BEGIN
  EDITTEXT 1006, 151, 19, 70, 14, ES_READONLY | ES_AUTOHSCROLL | NOT WS_TABSTOP
  LTEXT "Driver Loaded:", -1, 28, 20, 120, 10
END
103 DIALOG 0, 0, 292, 178
STYLE WS_CHILD | WS_CAPTION
CAPTION "RNG Tests"
FONT 8, "MS Sans Serif"
BEGIN
  EDITTEXT 1016, 65, 45, 30, 14, ES_RIGHT | ES_AUTOHSCROLL | ES_NUMBER
  PUSHBUTTON "&Start", 1014, 247, 18, 32, 14
END
100 DIALOG 0, 0, 237, 121
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "About Probix"
FONT 8, "MS Sans Serif"
BEGIN
  LTEXT "Vantrel & Co", -1, 75, 54, 155, 14, SS_NOPREFIX
END
)";

// The pages of a sheet hold a pointer to one Log, so it must outlive them. Tests empty the lines
// midway to look at the events of a single step.
struct Log {
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
};

// Each override logs "name:event" before it calls the base or answers, so the entry is there even
// when the page then refuses. A failed exchange, for example, still leaves "tests:killactive".
class CCountingPage : public CPropertyPage {
 public:
  CCountingPage(UINT id, const char* name, Log* log)
      : CPropertyPage(id), m_name(name), m_log(log) {}
  // FALSE makes the page refuse, which keeps the sheet open; a test that wants Enter to close the
  // sheet must set it on every page it has created.
  BOOL m_bApply = FALSE;  // what OnApply answers
  // Only template 103 has the edit 1016, so the exchange stays off for pages made from the other
  // two templates.
  bool m_bExchange = false;
  int m_nCount = 10;

  BOOL OnInitDialog() override {
    m_log->Add(m_name + ":init");
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    m_log->Add(m_name + ":setactive");
    return CPropertyPage::OnSetActive();
  }
  // The base runs the data exchange here. When that fails it returns FALSE, and the sheet neither
  // changes the page nor goes on to OnApply.
  BOOL OnKillActive() override {
    m_log->Add(m_name + ":killactive");
    return CPropertyPage::OnKillActive();
  }
  // The base is not called, so the answer depends on m_bApply alone.
  BOOL OnApply() override {
    m_log->Add(m_name + ":apply");
    return m_bApply;
  }
  void OnCancel() override {
    m_log->Add(m_name + ":cancel");
    CPropertyPage::OnCancel();
  }

 protected:
  // The order matters: DDX_Text first fills m_nCount from the edit, then DDV_MinMaxInt checks that
  // value. An empty edit already fails in DDX_Text, so the range check is not reached.
  void DoDataExchange(CDataExchange* pDX) override {
    if (!m_bExchange) return;
    DDX_Text(pDX, 1016, m_nCount);
    DDV_MinMaxInt(pDX, m_nCount, 1, 99999);
  }

 private:
  std::string m_name;
  Log* m_log;
};

// The pages are members, so they live as long as the sheet that lists them. The AddPage order
// gives the indexes used below: 0 product, 1 tests, 2 about.
class CThreePageSheet : public CPropertySheet {
 public:
  explicit CThreePageSheet(Log* log)
      : CPropertySheet("Vantrel Security Driver Probix Application"),
        m_product(102, "product", log),
        m_tests(103, "tests", log),
        m_about(100, "about", log) {
    m_tests.m_bExchange = true;
    AddPage(&m_product);
    AddPage(&m_tests);
    AddPage(&m_about);
  }
  CCountingPage m_product, m_tests, m_about;
};

// Relabels the platform sheet the way the system's sheet does: shrinks it before the platform's
// own initialisation, leaving the OK button out of the move, then relabels Cancel and Apply.
class CRelabelSheet : public CThreePageSheet {
 public:
  using CThreePageSheet::CThreePageSheet;
  // These three start at the opposite of what the test expects (true, false, above 0), so an
  // OnInitDialog that is never called makes the test fail.
  bool m_bChildrenBeforeDefault = false;
  bool m_bPageBeforeDefault = true;
  int m_nShrink = 0;

  BOOL OnInitDialog() override {
    m_bChildrenBeforeDefault = GetDlgItem(AFX_IDC_TAB_CONTROL) && GetDlgItem(IDOK) &&
                               GetDlgItem(IDCANCEL) && GetDlgItem(ID_APPLY_NOW) &&
                               GetDlgItem(IDHELP);
    m_bPageBeforeDefault = m_product.m_hWnd != nullptr;
    CWnd* tab = GetTabControl();
    RECT t;
    // The rectangle arrives in screen coordinates and is turned into client ones, because
    // SetWindowPos places a child relative to its parent's client area.
    tab->GetWindowRect(&t);
    ScreenToClient(&t);
    RECT r = {0, 0, 0, 32};
    // Turns 32 dialog units of height into pixels of the sheet's font; with a base height of 13
    // pixels that is 32 * 13 / 8 = 52.
    MapDialogRect(&r);
    if (r.bottom < t.bottom) {
      // The height taken from the tab control is also the distance the buttons and the sheet's
      // lower edge move up. A tab control from 7 to 207 and a target of 52 give 200 - 52 = 148.
      int d = (t.bottom - t.top) - r.bottom;
      m_nShrink = d;
      tab->SetWindowPos(nullptr, 0, 0, t.right - t.left, r.bottom,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      for (int id : {IDCANCEL, ID_APPLY_NOW, IDHELP}) {
        CWnd* b = GetDlgItem(id);
        if (b == nullptr) continue;
        RECT br;
        b->GetWindowRect(&br);
        ScreenToClient(&br);
        b->SetWindowPos(nullptr, br.left, br.top - d, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Only the label changes. The button still sends IDCANCEL, so pressing this "OK" resets
        // the pages and DoModal returns IDCANCEL.
        if (id == IDCANCEL) b->SetWindowText("OK");
      }
      RECT w;
      GetWindowRect(&w);
      SetWindowPos(nullptr, 0, 0, w.right - w.left, w.bottom - w.top - d,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The platform's own initialisation runs only now, on controls already moved. It creates the
    // first page and makes room for the largest one, which is why the two child checks had to come
    // earlier.
    BOOL result = static_cast<BOOL>(Default());
    if (CWnd* apply = GetDlgItem(ID_APPLY_NOW)) {
      // A plain sheet keeps Apply disabled until a page reports a change; this one needs it usable
      // from the start.
      apply->EnableWindow(TRUE);
      apply->SetWindowText("Log File");
    }
    // Comes after Default, since the sheet's final size is not settled before that.
    CenterWindow();
    return result;
  }
};

// Gives the child's rectangle in the sheet's client coordinates, so children can be compared with
// each other and with GetClientRect.
RECT InSheet(CWnd* sheet, CWnd* child) {
  RECT r;
  child->GetWindowRect(&r);
  sheet->ScreenToClient(&r);
  return r;
}

// Both members are built before the test body and outlive the sheets declared in it, so templates
// and log stay available until the last page is gone.
class SheetTest : public FrameworkTest {
 protected:
  ScopedModule module{kPages};
  Log log;
};

TEST_F(SheetTest, DerivedSheetMovesAndRelabelsBeforeThePlatformLaysOutTheSheet) {
  CRelabelSheet sheet(&log);
  EXPECT_TRUE(sheet.m_psh.dwFlags & PSH_PROPSHEETPAGE);
  EXPECT_TRUE(sheet.m_psh.dwFlags & PSH_HASHELP);  // the application handles ID_HELP
  EXPECT_TRUE(sheet.m_product.m_psp.dwFlags & PSP_HASHELP);
  test_support::OnNextModal([&](CWnd* w) {
    EXPECT_TRUE(sheet.m_bChildrenBeforeDefault);
    EXPECT_FALSE(sheet.m_bPageBeforeDefault);
    EXPECT_GT(sheet.m_nShrink, 0);
    EXPECT_EQ(test_support::TabLabels(&sheet),
              (std::vector<std::string>{"Product", "RNG Tests", "About Probix"}));
    EXPECT_EQ(test_support::Text(w), "Vantrel Security Driver Probix Application");
    EXPECT_EQ(test_support::Text(sheet.GetDlgItem(IDCANCEL)), "OK");
    EXPECT_EQ(test_support::Text(sheet.GetDlgItem(ID_APPLY_NOW)), "Log File");
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    EXPECT_EQ(reinterpret_cast<HWND>(sheet.SendMessage(PSM_GETTABCONTROL)),
              sheet.GetTabControl()->m_hWnd);
    EXPECT_TRUE(sheet.GetTabControl()->GetStyle() & TCS_MULTILINE);

#ifndef _WIN32  // Wine's COMCTL32 places the sheet's buttons in a row of its own during its
                // initialisation, whatever their places before: this layout is the Linux backend's
    RECT client, tab, ok, cancel, apply, helpButton, page;
    sheet.GetClientRect(&client);
    tab = InSheet(&sheet, sheet.GetTabControl());
    ok = InSheet(&sheet, sheet.GetDlgItem(IDOK));
    cancel = InSheet(&sheet, sheet.GetDlgItem(IDCANCEL));
    apply = InSheet(&sheet, sheet.GetDlgItem(ID_APPLY_NOW));
    helpButton = InSheet(&sheet, sheet.GetDlgItem(IDHELP));
    page = InSheet(&sheet, &sheet.m_product);
    // The visible buttons stand in one row below the tab control, inside the window.
    EXPECT_EQ(cancel.top, apply.top);
    EXPECT_EQ(apply.top, helpButton.top);
    EXPECT_GT(cancel.top, tab.bottom);
    EXPECT_LE(helpButton.bottom, client.bottom);
    EXPECT_LT(cancel.right, apply.left);
    EXPECT_LT(apply.right, helpButton.left);
    // OK was left out of the move: it ends the shrink amount lower, out of sight.
    EXPECT_EQ(ok.top - cancel.top, sheet.m_nShrink);
    EXPECT_GE(ok.top, client.bottom);
    // The tab control holds the largest page (292 x 178 dialog units).
    RECT largest = {0, 0, 292, 178};
    sheet.MapDialogRect(&largest);
    EXPECT_GE(tab.right - tab.left, largest.right);
    EXPECT_GE(tab.bottom - tab.top, largest.bottom);
    EXPECT_GE(page.left, tab.left);
    EXPECT_GE(page.top, tab.top);
    EXPECT_LE(page.right, tab.right);
    EXPECT_LE(page.bottom, tab.bottom);
#endif
    // Centred on the screen (the frame, which the platform adds when the window is shown, may
    // shift it by its width).
    RECT wr;
    sheet.GetWindowRect(&wr);
    const POINT centre = WorkAreaCentre();
    EXPECT_LE(std::abs((wr.left + wr.right) / 2 - centre.x), 3);
    EXPECT_LE(std::abs((wr.top + wr.bottom) / 2 - centre.y), 3);

    EXPECT_EQ(sheet.SetIcon(nullptr, TRUE), nullptr);
    test_support::SavePng(w, (::testing::TempDir() + "fw_sheet.png"));
    test_support::PressKey(w, VK_ESCAPE);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(sheet.m_hWnd, nullptr);
}

// Counterpart of the relabelled sheet: without an override OK moves along with the others, so it
// shares Cancel's row and stays inside the client area.
TEST_F(SheetTest, FrameworkDefaultShrinksAllFourButtons) {
  CThreePageSheet sheet(&log);
  test_support::OnNextModal([&](CWnd* w) {
    RECT client, ok, cancel;
    sheet.GetClientRect(&client);
    ok = InSheet(&sheet, sheet.GetDlgItem(IDOK));
    cancel = InSheet(&sheet, sheet.GetDlgItem(IDCANCEL));
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_LE(ok.bottom, client.bottom);
    EXPECT_EQ(test_support::Text(sheet.GetDlgItem(IDCANCEL)), "Cancel");
    EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());  // until a page changes
    test_support::Click(w, IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(SheetTest, PagesAreCreatedWhenFirstShownAndEachCreatedPageIsResetOnce) {
  struct Way {
    const char* name;
    std::function<void(CWnd*)> dismiss;
  } ways[] = {
      {"Cancel button", [](CWnd* w) { test_support::Click(w, IDCANCEL); }},
      {"Esc", [](CWnd* w) { test_support::PressKey(w, VK_ESCAPE); }},
      {"close box", [](CWnd* w) { test_support::CloseBox(w); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A fresh log for each way of closing keeps the expected list the same for all three.
    Log local;
    CThreePageSheet sheet(&local);
    test_support::OnNextModal([&](CWnd* w) {
      EXPECT_NE(sheet.m_product.m_hWnd, nullptr);
      EXPECT_EQ(sheet.m_tests.m_hWnd, nullptr);
      EXPECT_EQ(sheet.m_about.m_hWnd, nullptr);
      EXPECT_TRUE(test_support::ClickTab(&sheet, 1));
      EXPECT_NE(sheet.m_tests.m_hWnd, nullptr);
      EXPECT_TRUE(test_support::ClickTab(&sheet, 0));
      EXPECT_TRUE(test_support::ClickTab(&sheet, 1));  // shown again: not created again
      EXPECT_EQ(sheet.m_about.m_hWnd, nullptr);
      way.dismiss(w);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // The old page gives its consent before the new one is created: "product:killactive" precedes
    // "tests:init". Dismissal adds one cancel per created page, without a killactive, and the
    // about page leaves no line at all.
    EXPECT_EQ(local.lines,
              (std::vector<std::string>{"product:init", "product:setactive", "product:killactive",
                                        "tests:init", "tests:setactive", "tests:killactive",
                                        "product:setactive", "product:killactive",
                                        "tests:setactive", "product:cancel", "tests:cancel"}));
  }
}

// Uses the relabelled sheet because its Apply button is enabled without a page having changed.
TEST_F(SheetTest, ApplyIsRefusedWithoutChangeOfPageAndAFailedExchangeStopsIt) {
  CRelabelSheet sheet(&log);
  test_support::OnNextModal([&](CWnd* w) {
    log.lines.clear();
    EXPECT_TRUE(test_support::Click(w, ID_APPLY_NOW));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"product:killactive", "product:apply"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());

    // Enter issues the hidden default button IDOK: the same apply request, and the sheet stays.
    log.lines.clear();
    test_support::PressKey(w, VK_RETURN);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"product:killactive", "product:apply"}));
    EXPECT_EQ(test_support::CurrentModal(), &sheet);

    // On the count page with no number in the edit: its exchange fails, nothing is applied.
    test_support::ClickTab(&sheet, 1);
    sheet.m_tests.SetDlgItemText(1016, "");
    log.lines.clear();
    boxes.Clear();
    test_support::Click(w, ID_APPLY_NOW);
    // The active page is asked first, and its refusal ends the request before any OnApply, the
    // product page's included.
    EXPECT_EQ(log.lines, std::vector<std::string>{"tests:killactive"});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "Please enter an integer.");
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // Nor may the page be left.
    EXPECT_FALSE(test_support::ClickTab(&sheet, 2));
    test_support::PressKey(w, VK_TAB, MOD_CONTROL);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.m_about.m_hWnd, nullptr);

    // A valid number lets the page go, and leaving it stores 25 in m_nCount through the same
    // exchange.
    sheet.m_tests.SetDlgItemText(1016, "25");
    test_support::PressKey(w, VK_TAB, MOD_CONTROL);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(sheet.m_tests.m_nCount, 25);
    test_support::PressKey(w, VK_TAB, MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    // Two steps forward from index 1 go to 2 and then wrap to 0.
    test_support::PressKey(w, VK_TAB, MOD_CONTROL);
    test_support::PressKey(w, VK_TAB, MOD_CONTROL);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);  // round again

    // With the focus on the tab control the arrows change the page, without going round.
    EXPECT_TRUE(test_support::Focus(w, AFX_IDC_TAB_CONTROL));
    test_support::PressKey(w, VK_LEFT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    test_support::PressKey(w, VK_RIGHT);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(test_support::FocusedID(w), AFX_IDC_TAB_CONTROL);
    test_support::Click(w, IDCANCEL);
  });
  sheet.DoModal();
}

// The about page still has m_bApply FALSE, yet the sheet closes, because a page without a window
// is not asked. The active page's killactive comes first, then apply in page order.
TEST_F(SheetTest, EnterClosesTheSheetWhenEveryPageAccepts) {
  CThreePageSheet sheet(&log);
  sheet.m_product.m_bApply = TRUE;
  sheet.m_tests.m_bApply = TRUE;
  test_support::OnNextModal([&](CWnd* w) {
    test_support::ClickTab(&sheet, 1);
    log.lines.clear();
    test_support::PressKey(w, VK_RETURN);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Only created pages are asked; no reset on OK.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"tests:killactive", "product:apply", "tests:apply"}));
}

TEST_F(SheetTest, HelpButtonSendsIdHelpToTheApplication) {
  CRelabelSheet sheet(&log);
  // The application object is shared between tests, so only the difference is checked: one request
  // from the first page and one from the about page.
  int before = theTestApp.m_nHelp;
  test_support::OnNextModal([&](CWnd* w) {
    EXPECT_TRUE(sheet.GetDlgItem(IDHELP)->IsWindowVisible());
    EXPECT_TRUE(test_support::Click(w, IDHELP));
    test_support::ClickTab(&sheet, 2);
    EXPECT_TRUE(test_support::Click(w, IDHELP));
    test_support::PressKey(w, VK_ESCAPE);
  });
  sheet.DoModal();
  EXPECT_EQ(theTestApp.m_nHelp, before + 2);
}

// The sheet is a local object, so a main window pointer left behind would dangle once the test
// returns.
TEST_F(SheetTest, MainWindowIsClearedWhenTheSheetGoes) {
  CThreePageSheet sheet(&log);
  theTestApp.m_pMainWnd = &sheet;
  test_support::OnNextModal([&](CWnd* w) {
    EXPECT_EQ(AfxGetMainWnd(), &sheet);
    test_support::PressKey(w, VK_ESCAPE);
  });
  sheet.DoModal();
  EXPECT_EQ(theTestApp.m_pMainWnd, nullptr);
}

}  // namespace
