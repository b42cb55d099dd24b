// The application shell on the offscreen platform: the Product page for each state of the driver,
// the main sheet's caption, tabs, buttons and layout, the ways of dismissing it and the cancel
// handling they run, Enter and "Log File", help, and InitInstance's refusal and library checks.
#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/Protocol.h"
#include "log/LogFile.h"
#include "log/viewer/LogViewer.h"
#include "monitor/DriverMonitor.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"
#include "tests/ui/ShellFixture.h"
#include "ui/app/MainApp.h"
#include "ui/res/resource.h"

using shell_test::ItemText;
using shell_test::SheetRun;
using shell_test::ShellTest;

namespace {

// ---- The Product page -----------------------------------------------------------------------

struct Capabilities {
  // Held in the order of the capability indexes 1 to 5. Each version value packs two 16-bit
  // halves, high half first, so 0x00010002 reads as "1.2".
  uint32_t major, minor, count, fipsFailed, enabled;
};

// One state of the driver and the five texts the Product page must show for it. With present false
// no device is served and caps goes unread.
struct ProductCase {
  const char* name;
  bool present;
  Capabilities caps;
  // Refuses indexes 1 and 2 only; the other three reads still answer from caps.
  bool versionReadsFail;
  const char *loaded, *version, *detected, *enabled, *test;
};

// Test listings name a case by its description rather than by its bytes.
void PrintTo(const ProductCase& c, std::ostream* os) {
  *os << c.name;
}

const ProductCase kProductCases[] = {
    {"absent", false, {}, false, "No", "N/A", "No", "No", "N/A"},
    {"present and passed",
     true,
     {0x00010002, 0x00030004, 1, 0, 1},
     false,
     "Yes",
     "1.2.3.4",
     "Yes",
     "Yes",
     "Pass"},
    {"halves of 65535",
     true,
     {0xFFFFFFFF, 0xFFFF0000, 1, 0, 1},
     false,
     "Yes",
     "65535.65535.65535.0",
     "Yes",
     "Yes",
     "Pass"},
    {"enabled status 2",
     true,
     {0x00010000, 0, 1, 0, 2},
     false,
     "Yes",
     "1.0.0.0",
     "Yes",
     "No",
     "Pass"},
    {"failed its FIPS test",
     true,
     {0x00010000, 0, 2, 1, 1},
     false,
     "Yes",
     "1.0.0.0",
     "Yes",
     "Yes",
     "Fail"},
    {"count 0 with failures",
     true,
     {0x00010000, 0, 0, 3, 0},
     false,
     "Yes",
     "1.0.0.0",
     "No",
     "No",
     "N/A"},
    {"version reads fail", true, {0, 0, 1, 0, 1}, true, "Yes", "0.0.0.0", "Yes", "Yes", "Pass"},
};

class ProductPage : public ShellTest, public ::testing::WithParamInterface<ProductCase> {};

// Scripts the device first, because the page reads the driver as the sheet opens, then compares
// the page's texts and finally what the opening added to the log.
TEST_P(ProductPage, ShowsTheDriverStateWhenTheSheetOpens) {
  const ProductCase& c = GetParam();
  // Declared outside the branch so that a served device outlives the whole sheet run; left null,
  // the driver stays absent.
  std::unique_ptr<test_support::ScriptedDevice> device;
  if (c.present) {
    device = std::make_unique<test_support::ScriptedDevice>();
    const uint32_t values[] = {c.caps.major, c.caps.minor, c.caps.count, c.caps.fipsFailed,
                               c.caps.enabled};
    // Capability indexes start at 1 and the array at 0, hence values[index - 1].
    for (uint32_t index = 1; index <= 5; ++index) {
      const bool refuse = c.versionReadsFail && index <= 2;
      device->Script(IOCTL_QRN_GET_CAPABILITY, index,
                     refuse ? test_support::Refuse() : test_support::Reply(0, values[index - 1]));
    }
  }
  // The log is shared by the tests of this process, so its length here marks where this run's own
  // lines begin.
  const std::string before = shell_test::ReadLog();
  SheetRun run([&](SheetRun& r) {
    CWnd* page = r.Page(0);
    EXPECT_EQ(ItemText(page, IDC_DRIVER_LOADED), c.loaded);
    EXPECT_EQ(ItemText(page, IDC_DRIVER_VERSION), c.version);
    EXPECT_EQ(ItemText(page, IDC_RNG_DETECTED), c.detected);
    EXPECT_EQ(ItemText(page, IDC_RNG_ENABLED), c.enabled);
    EXPECT_EQ(ItemText(page, IDC_RNG_TEST_RESULT), c.test);
    test_support::PressKey(&r.Sheet(), VK_ESCAPE);
    r.Dismissed();
  });
  run.Run();
  const std::string added = shell_test::ReadLog().substr(before.size());
  // An absent driver costs one line for each of the five reads, in index order, with 65535 as the
  // error code. A driver that answers every read must add nothing. The case of refused version
  // reads checks the page only, not the log.
  if (!c.present) {
    EXPECT_EQ(added,
              "Failed to get Driver Major Version, Error code = 65535\r\n"
              "Failed to get Driver Minor Version, Error code = 65535\r\n"
              "Failed to get information on Number of RNGs supported, Error code = 65535\r\n"
              "Failed to get information on number of RNGs that failed FIPS test, Error code = "
              "65535\r\n"
              "Failed to get information on RNG's enabled status, Error code = 65535\r\n");
  } else if (!c.versionReadsFail) {
    EXPECT_EQ(added, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductPage, ::testing::ValuesIn(kProductCases),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so "halves of 65535" becomes "halves_of_65535". Two
                           // descriptions that differ only in punctuation would collide.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---- The sheet ------------------------------------------------------------------------------

TEST_F(ShellTest, SheetHasItsCaptionTabsButtonsIconAndIsCentred) {
  SheetRun run([](SheetRun& r) {
    CModalShapePropSheet& sheet = r.Sheet();
    char caption[128] = "";
    sheet.GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Vantrel Security Driver Probix Application");
    EXPECT_EQ(test_support::TabLabels(&sheet),
              (std::vector<std::string>{"Product", "RNG Tests", "About Probix"}));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // The pages are members of the sheet, so comparing addresses proves both their order and that
    // no copies were added.
    EXPECT_EQ(sheet.GetPage(0), &sheet.m_driverPage);
    EXPECT_EQ(sheet.GetPage(1), &sheet.m_runTestPage);
    EXPECT_EQ(sheet.GetPage(2), &sheet.m_aboutPage);

    // The button labelled "OK" is really IDCANCEL, and "Log File" is the Apply button. Tests that
    // press either must use these identifiers, not IDOK.
    EXPECT_EQ(test_support::Text(sheet.GetDlgItem(IDCANCEL)), "OK");
    EXPECT_EQ(test_support::Text(sheet.GetDlgItem(ID_APPLY_NOW)), "Log File");
    // A property sheet normally keeps Apply disabled until a page reports a change; here it has to
    // be usable from the start.
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    EXPECT_TRUE(sheet.GetDlgItem(IDHELP)->IsWindowVisible());
    EXPECT_TRUE(sheet.GetDlgItem(IDHELP)->IsWindowEnabled());
    EXPECT_NE(sheet.GetIcon(TRUE), nullptr);

    // IDOK stays the default button, enabled, but below what the sheet shows; the buttons that
    // the user sees stand in one row inside it.
    RECT client;
    // A client rectangle starts at 0,0, so client.bottom is the visible height that the button
    // positions are measured against.
    sheet.GetClientRect(&client);
    const RECT ok = shell_test::ClientRectOf(&sheet, sheet.GetDlgItem(IDOK));
    const RECT cancel = shell_test::ClientRectOf(&sheet, sheet.GetDlgItem(IDCANCEL));
    const RECT apply = shell_test::ClientRectOf(&sheet, sheet.GetDlgItem(ID_APPLY_NOW));
    const RECT help = shell_test::ClientRectOf(&sheet, sheet.GetDlgItem(IDHELP));
    // A top edge at or past the client height puts the whole button out of sight, though it can
    // still act as the default button.
    EXPECT_GE(ok.top, client.bottom);
    EXPECT_TRUE(sheet.GetDlgItem(IDOK)->IsWindowEnabled());
    // DM_GETDEFID returns the identifier in the low word and a flag in the high word, so only the
    // low word is compared.
    EXPECT_EQ(LOWORD(sheet.SendMessage(DM_GETDEFID)), IDOK);
    for (const RECT& b : {cancel, apply, help}) {
      EXPECT_EQ(b.top, cancel.top);
      EXPECT_LE(b.bottom, client.bottom);
      EXPECT_GT(b.top, 0);
    }
    // The strict comparisons demand a gap: "OK", then "Log File", then Help from left to right.
    EXPECT_LT(cancel.right, apply.left);
    EXPECT_LT(apply.right, help.left);
    // The tab control holds the largest page above the button row.
    const RECT tab = shell_test::ClientRectOf(&sheet, sheet.GetTabControl());
    EXPECT_LT(tab.bottom, cancel.top);

    RECT window;
    sheet.GetWindowRect(&window);
    // availableGeometry leaves out panels and task bars, which makes it the counterpart of the
    // work area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred on the work area, give or take the few pixels of a window frame.
    EXPECT_LE(std::abs((window.left + window.right) / 2 - screen.center().x()), 4);
    EXPECT_LE(std::abs((window.top + window.bottom) / 2 - screen.center().y()), 4);
  });
  run.Run();
}

// The About page exists as a window only once its tab has been chosen; it shows its template,
// the program's icon first.
TEST_F(ShellTest, AboutPageIsCreatedWhenItsTabIsFirstChosen) {
  SheetRun run([](SheetRun& r) {
    EXPECT_NE(r.Sheet().m_driverPage.m_hWnd, nullptr);
    EXPECT_EQ(r.Sheet().m_aboutPage.m_hWnd, nullptr);
    ASSERT_TRUE(test_support::ClickTab(&r.Sheet(), 2));
    // Going straight from tab 0 to tab 2 skips tab 1, which is why the RNG Tests page must still
    // have no window below.
    EXPECT_EQ(r.Sheet().GetActiveIndex(), 2);
    ASSERT_NE(r.Sheet().m_aboutPage.m_hWnd, nullptr);
    // GetDlgItem returns the first child with the identifier, and static controls share
    // IDC_STATIC, so this also shows that the icon comes first.
    EXPECT_EQ(test_support::Kind(r.Sheet().m_aboutPage.GetDlgItem(IDC_STATIC)), "ICON");
    EXPECT_EQ(r.Sheet().m_runTestPage.m_hWnd, nullptr);
  });
  run.Run();
}

TEST_F(ShellTest, ShellClassesCarryTheirRunTimeClassNames) {
  const CRuntimeClass* about = RUNTIME_CLASS(CAboutBox);
  EXPECT_STREQ(about->m_lpszClassName, "CAboutBox");
  // CreateObject hands back a heap object that the caller owns; CObject's virtual destructor lets
  // the base pointer delete it.
  std::unique_ptr<CObject> created(about->CreateObject());
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CPropertyPage)));
  const CRuntimeClass* sheet = RUNTIME_CLASS(CModalShapePropSheet);
  EXPECT_STREQ(sheet->m_lpszClassName, "CModalShapePropSheet");
  EXPECT_EQ(sheet->m_pBaseClass, RUNTIME_CLASS(CPropertySheet));
  // A class that has run-time information but no dynamic creation yields null here, unlike
  // CAboutBox above.
  EXPECT_EQ(sheet->CreateObject(), nullptr);
}

// Dismissing by "OK", Esc or the close box runs the shared cancel handling once for each page
// that has been created: each run asks the help engine to quit.
TEST_F(ShellTest, EachWayOfDismissingRunsTheCancelHandlingOncePerCreatedPage) {
  // Left unscoped so that the trace message can print it as a number.
  enum How { kOk, kEscape, kCloseBox };
  const struct {
    How how;
    // Counts the Product page, which exists as soon as the sheet opens. A value of 3 therefore
    // clicks tabs 1 and 2 and expects three quits.
    int pagesShown;
  } cases[] = {{kOk, 1}, {kEscape, 1}, {kCloseBox, 1}, {kOk, 2}, {kEscape, 3}, {kCloseBox, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "how " << c.how << ", pages " << c.pagesShown);
    // A new recorder for each case keeps the quits of earlier cases out of the count.
    test_support::WinHelpRecorder help;
    SheetRun run([&](SheetRun& r) {
      for (int page = 1; page < c.pagesShown; ++page)
        ASSERT_TRUE(test_support::ClickTab(&r.Sheet(), page));
      // Moving between tabs must not run the cancel handling, so nothing may be recorded before
      // the dismissal.
      EXPECT_TRUE(help.Calls().empty());
      switch (c.how) {
        case kOk:
          EXPECT_TRUE(test_support::Click(&r.Sheet(), IDCANCEL));
          break;
        case kEscape:
          test_support::PressKey(&r.Sheet(), VK_ESCAPE);
          break;
        case kCloseBox:
          test_support::CloseBox(&r.Sheet());
          break;
      }
      r.Dismissed();
    });
    run.Run();
    int quits = 0;
    for (const test_support::WinHelpCall& call : help.Calls()) {
      EXPECT_EQ(call.command, static_cast<UINT>(HELP_QUIT));
      EXPECT_EQ(call.data, 0u);
      ++quits;
    }
    EXPECT_EQ(quits, c.pagesShown);
  }
}

// ---- Start-up -------------------------------------------------------------------------------

class StartUp : public ShellTest {
 protected:
  // A sheet that InitInstance gets as far as showing is closed at once, and noted.
  void CloseTheSheetIfShown() {
    // Has to be registered before InitInstance, which does not return while the sheet is up.
    test_support::OnNextModal([this](CWnd* w) {
      sheetShown_ = true;
      static_cast<CPropertySheet*>(w)->EndDialog(IDCANCEL);
    });
  }
  void TearDown() override {
    // The monitor is a global shared by the tests, so a refusal set up in one must not reach the
    // next.
    theDriverMonitor.m_bReady = TRUE;
    ShellTest::TearDown();
  }
  bool sheetShown_ = false;
};

TEST_F(StartUp, RefusesWithoutAReadyMonitorShowingTheBoxWithoutIconOrOwner) {
  test_support::MessageBoxRecorder boxes;
  CloseTheSheetIfShown();
  // The path may still be null, and building a std::string from null is undefined, hence the
  // fallback to an empty string here and below.
  const std::string helpBefore = theApp.m_pszHelpFilePath ? theApp.m_pszHelpFilePath : "";
  theDriverMonitor.m_bReady = FALSE;
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_FALSE(sheetShown_);
  ASSERT_EQ(boxes.Count(), 1u);
  const test_support::MessageBoxCall box = boxes.Calls()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text,
            "Failure to access Vantrel Security Driver.\nPlease see probix.log file for details.");
  EXPECT_EQ(box.caption, "Vantrel Security Driver Probix Application");
  EXPECT_EQ(box.style, static_cast<UINT>(MB_OK));
  // Nothing after the refusal ran: no library is held and the help path is the framework's.
  EXPECT_EQ(GetModuleHandleA("COMCTL32.DLL"), nullptr);
  EXPECT_EQ(theApp.m_pszHelpFilePath ? theApp.m_pszHelpFilePath : "", helpBefore);
}

// An old library is a different case from a missing one: the user gets a warning box, whereas the
// missing library in the next test ends the start without a word.
TEST_F(StartUp, AnOldCommonControlsLibraryIsReportedAndNoSheetIsShown) {
  test_support::ScopedEnv old("WIN32_COMCTL32", "old");
  test_support::MessageBoxRecorder boxes;
  CloseTheSheetIfShown();
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_FALSE(sheetShown_);
  ASSERT_EQ(boxes.Count(), 1u);
  const test_support::MessageBoxCall box = boxes.Calls()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text,
            "Probix has discovered an old version of COMCTL32.DLL on this system.\n\n"
            "Please run 40COMUPD.EXE to update the COMCTL32.DLL file and run Probix again.\n\n"
            "The file 40COMUPD.EXE can be found in the root directory of the Vantrel Security "
            "Driver installation CD-ROM and also on the Microsoft web site (www.microsoft.com).\n");
  EXPECT_EQ(box.caption, "Vantrel Security Driver Probix Application");
  EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  // Pins the number as well as the names: MB_OK is 0 and MB_ICONWARNING is 0x30.
  EXPECT_EQ(box.style, 0x30u);
  EXPECT_EQ(GetModuleHandleA("COMCTL32.DLL"), nullptr);  // released again
}

TEST_F(StartUp, AMissingCommonControlsLibraryEndsSilently) {
  test_support::ScopedEnv missing("WIN32_COMCTL32", "missing");
  test_support::MessageBoxRecorder boxes;
  CloseTheSheetIfShown();
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_FALSE(sheetShown_);
  EXPECT_EQ(boxes.Count(), 0u);
}

// With the driver absent the monitor is still ready: the sheet opens as the main window, every
// help request asks for topic 1 of the help file beside the executable, and InitInstance still
// returns FALSE after the sheet has closed normally.
TEST_F(StartUp, RunsTheSheetAsMainWindowWithHelpOnEveryPageAndReturnsFalse) {
  test_support::MessageBoxRecorder boxes;
  test_support::WinHelpRecorder help;
  CWnd* mainWindowWhileShown = nullptr;
  CWnd* sheetShown = nullptr;
  // Saved while the sheet is up, because the window is gone by the time the recorded help calls
  // are compared with it.
  HWND hSheet = nullptr;
  test_support::OnNextModal([&](CWnd* w) {
    sheetShown = w;
    hSheet = w->m_hWnd;
    // Read inside the modal run, since m_pMainWnd is null again once InitInstance has returned.
    mainWindowWhileShown = theApp.m_pMainWnd;
    auto* sheet = static_cast<CPropertySheet*>(w);
    EXPECT_TRUE(sheet->IsKindOf(RUNTIME_CLASS(CModalShapePropSheet)));
    for (int page = 0; page < 3; ++page) {
      // Page 0 is already showing when the sheet opens, so only pages 1 and 2 need a click.
      if (page > 0) {
        ASSERT_TRUE(test_support::ClickTab(sheet, page));
      }
      EXPECT_TRUE(test_support::Click(sheet, IDHELP));
    }
    test_support::PressKey(sheet, VK_ESCAPE);
  });
  EXPECT_FALSE(theApp.InitInstance());
  ASSERT_NE(sheetShown, nullptr);
  EXPECT_EQ(mainWindowWhileShown, sheetShown);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(GetModuleHandleA("COMCTL32.DLL"), nullptr);

  const std::string path = theApp.m_pszHelpFilePath;
  // The comparison is textual: the path keeps its ".." steps and its mix of slash and backslashes.
  const std::string suffix = "/..\\..\\Documents\\Probix.hlp";
  // Guards the subtraction below from wrapping round, and requires a folder in front of the
  // suffix.
  ASSERT_GT(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);

  std::vector<test_support::WinHelpCall> contexts;
  // Closing the sheet adds HELP_QUIT calls to the same recorder, so only the context requests are
  // kept, one for each page.
  for (const test_support::WinHelpCall& call : help.Calls())
    if (call.command == HELP_CONTEXT) contexts.push_back(call);
  ASSERT_EQ(contexts.size(), 3u);
  for (const test_support::WinHelpCall& call : contexts) {
    EXPECT_EQ(call.data, 1u);
    EXPECT_EQ(call.file, path);
    EXPECT_EQ(call.hwnd, hSheet);
  }
}

// The whole way of a help request: the sheet's Help button, the application's help path, the help
// engine starting the real viewer on topic 1 of Documents/Probix.hlp, and the sheet's closing
// ending that viewer again.
TEST_F(StartUp, HelpOpensTopicOneOfTheHelpFileInTheViewerUntilTheSheetCloses) {
  const std::string dir = test_support::MakeTempDirectory("probix-help");
  const std::string report = dir + "/shown.txt";
  // Set before the click so that the viewer process inherits it and knows where to report.
  test_support::ScopedEnv reportTo("PROBIX_HELPVIEW_REPORT", report.c_str());
  test_support::WinHelpRecorder help;
  // Lets the recorded calls go on to the help engine; this test needs a viewer that really starts.
  help.SetPassThrough(true);
  std::string shown;
  bool viewerUp = false;
  test_support::OnNextModal([&](CWnd* w) {
    EXPECT_TRUE(test_support::Click(w, IDHELP));
    HANDLE viewer = test_support::HelpViewerProcess();
    ASSERT_NE(viewer, nullptr);
    // Waits at most about 10 seconds, 1000 rounds of 10 ms, and stops as soon as the report holds
    // any text.
    for (int i = 0; i < 1000 && shown.empty(); ++i) {
      ::usleep(10000);
      // Opened afresh in each round because the report may not exist yet; a failed open just
      // leaves the text empty.
      std::ifstream in(report, std::ios::binary);
      shown.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A zero timeout only asks for the state, and WAIT_TIMEOUT means the process still runs. It
    // has to be asked before Esc, since closing the sheet ends the viewer.
    viewerUp = WaitForSingleObject(viewer, 0) == WAIT_TIMEOUT;
    test_support::PressKey(w, VK_ESCAPE);
  });
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(shown, "Probix: checking the random-number generator");
  EXPECT_TRUE(viewerUp);
  EXPECT_EQ(test_support::HelpViewerProcess(), nullptr);  // HELP_QUIT ended it
  test_support::RemoveTree(dir);
}

}  // namespace
