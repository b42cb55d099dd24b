// The RNG Tests page on the user-interface thread: its first display, the validation of the
// Repeat count, the Clear option, the Once run and its displays, the buttons, and what the page
// does when the log or the worker cannot serve a run.
#include <unistd.h>

#include <cstdio>

#include "log/LogFile.h"
#include "tests/runner/RunnerHarness.h"

namespace runner_test {
namespace {

using test_support::Reply;

class RunTestPage : public RunnerTest {};

const int kDisplays[] = {IDC_RANDOM_PASS, IDC_RANDOM_FAIL, IDC_TEST_PASS, IDC_TEST_FAIL};

std::string OnceLines() {
  return StartLines("Running Tests Once") +
         "Generated random number: 731\r\nFIPS Test: All tests Passed\r\n\r\n" + StatisticsLines();
}

TEST_F(RunTestPage, FirstDisplayShowsTheCountZerosAndTheDriverTotals) {
  WithPage([&](CPropertySheet&, CRunTest& page) {
    EXPECT_EQ(TextOf(page, IDC_ITERATIONS), "10");
    EXPECT_EQ(page.m_nIterations, 10);
    for (int nID : kDisplays) EXPECT_EQ(TextOf(page, nID), "0") << nID;
    EXPECT_EQ(TextOf(page, IDC_RANDOM_TOTAL), "1200");
    EXPECT_EQ(TextOf(page, IDC_TEST_TOTAL), "34");
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_RUN_ONCE), 1u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_RUN_REPEAT), 0u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_RUN_CONTINUOUS), 0u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_CLEAR_LOG), 0u);
    EXPECT_FALSE(page.m_bClearLog);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
    EXPECT_EQ(page.m_nRandomPass + page.m_nRandomFail + page.m_nTestPass + page.m_nTestFail, 0);
    EXPECT_NE(page.m_hStopEvent, nullptr);
  });
  // The "0" that the first exchange writes raises no message; the statistics are read once.
  EXPECT_EQ(boxes_->Count(), 0u);
  EXPECT_EQ(Device().Requests(kStatisticCode), 2u);
  EXPECT_EQ(Log(), StatisticsLines());
}

// The page can be created from its class record, and a new page holds the values that the first
// display and the first background start build on.
TEST_F(RunTestPage, IsCreatableByNameAndStartsClear) {
  const CRuntimeClass* pClass = RUNTIME_CLASS(CRunTest);
  EXPECT_STREQ(pClass->m_lpszClassName, "CRunTest");
  EXPECT_EQ(pClass->m_pBaseClass, RUNTIME_CLASS(CPropertyPage));
  std::unique_ptr<CObject> created(pClass->CreateObject());
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->IsKindOf(RUNTIME_CLASS(CRunTest)));
  const CRunTest& page = static_cast<const CRunTest&>(*created);
  EXPECT_EQ(page.m_nRandomPass, 0);
  EXPECT_EQ(page.m_nRandomFail, 0);
  EXPECT_EQ(page.m_nTestPass, 0);
  EXPECT_EQ(page.m_nTestFail, 0);
  EXPECT_NE(page.m_hStopEvent, nullptr);
  EXPECT_EQ(page.m_pThread, nullptr);
  EXPECT_FALSE(page.m_bClearLog);
  EXPECT_EQ(page.m_nIterations, 0);
  const TESTPARAMS& params = page.m_params;
  EXPECT_EQ(params.nRandomPass + params.nRandomFail + params.nTestPass + params.nTestFail, 0);
  EXPECT_EQ(params.pPage, nullptr);
  EXPECT_EQ(params.pStartButton, nullptr);
  EXPECT_EQ(params.pStopButton, nullptr);
  EXPECT_EQ(params.hStopEvent, nullptr);
  EXPECT_TRUE(params.bContinuous);
  EXPECT_EQ(params.nRemaining, -1);
  // The stop event starts unsignalled: a first run is not ended by it.
  EXPECT_EQ(WaitForSingleObject(page.m_hStopEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(RunTestPage, FirstDisplayKeepsZeroTotalsWhenTheStatisticsFail) {
  Device().Script(kStatisticCode, 1, Reply(0xFFFF));
  Device().Script(kStatisticCode, 2, Reply(0xFFFF));
  WithPage([&](CPropertySheet&, CRunTest& page) {
    EXPECT_EQ(TextOf(page, IDC_RANDOM_TOTAL), "0");
    EXPECT_EQ(TextOf(page, IDC_TEST_TOTAL), "0");
  });
  const std::string failed =
      "Failed to update counters.\r\nThe function failed for an unspecified reason.\r\n\r\n";
  EXPECT_EQ(Log(), failed + failed);
}

// How the count edit answers what the user types or pastes.
struct CountCase {
  const char* name;
  const char* before;  // a valid count pasted first
  int selStart, selEnd;
  const char* typed;  // typed over the selection; null: `pasted` replaces the text
  const char* pasted;
  const char* message;  // the message box's text, or null for none
  const char* shown;    // the edit's text afterwards
  int value;            // m_nIterations afterwards
};

const CountCase kCountCases[] = {
    {"Zero", "25", 0, -1, "0", nullptr, "Please enter an integer between 1 and 99999.", "10", 10},
    {"One", "25", 0, -1, "1", nullptr, nullptr, "1", 1},
    {"Largest", "25", 0, -1, "99999", nullptr, nullptr, "99999", 99999},
    {"SixthDigit", "10000", 5, 5, "0", nullptr, "Please enter an integer between 1 and 99999.",
     "10", 10},
    {"Deleted", "25", 0, -1, "\b", nullptr, "Please enter an integer.", "", 25},
    {"PastedLetters", "25", 0, 0, nullptr, "abc", "Please enter an integer.", "abc", 25},
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class CountValidation : public RunnerTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountValidation, AnswersTheEdit) {
  const CountCase& c = GetParam();
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    page.SetDlgItemText(IDC_ITERATIONS, c.before);
    ASSERT_EQ(page.m_nIterations, atoi(c.before));
    ASSERT_EQ(boxes_->Count(), 0u);
    if (c.typed != nullptr) {
      ASSERT_TRUE(test_support::Focus(&sheet, IDC_ITERATIONS));
      Item(page, IDC_ITERATIONS)->SendMessage(EM_SETSEL, c.selStart, c.selEnd);
      test_support::TypeText(&sheet, c.typed);
    } else {
      page.SetDlgItemText(IDC_ITERATIONS, c.pasted);
    }
    EXPECT_EQ(TextOf(page, IDC_ITERATIONS), c.shown);
    EXPECT_EQ(page.m_nIterations, c.value);
    const auto calls = boxes_->Calls();
    if (c.message == nullptr) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, c.message);
      EXPECT_EQ(calls[0].caption, theApp.m_pszAppName);
      EXPECT_EQ(calls[0].style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
      EXPECT_EQ(test_support::FocusedID(&sheet), IDC_ITERATIONS);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Counts, CountValidation, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTestPage, ClearEmptiesTheLogAtEachStartUntilItIsUnchecked) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(Log(), StatisticsLines() + OnceLines());

    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    EXPECT_TRUE(page.m_bClearLog);
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(Log(), OnceLines());
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(Log(), OnceLines());
    EXPECT_TRUE(page.m_bClearLog);  // a run leaves the option as it was

    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    EXPECT_FALSE(page.m_bClearLog);
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(Log(), OnceLines() + OnceLines());
  });
}

TEST_F(RunTestPage, OnceWritesOnlyTheDisplaysThatChange) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    // Three failing steps in the background leave 3 in both fail displays.
    Device().Script(kRandomCode, Reply(16));
    Device().Script(kTestCode, Reply(0, 0));  // the pass flag clear
    WriteIni("[Test_Iteration]\r\nRNG_Calls_Between_Test=1\r\n");
    Start(sheet, page, IDC_RUN_REPEAT, "3");
    ASSERT_EQ(TextOf(page, IDC_RANDOM_FAIL), "3");
    ASSERT_EQ(TextOf(page, IDC_TEST_FAIL), "3");

    Device().Script(kRandomCode, Reply(0, 731));
    Device().Script(kTestCode, Reply(0, 1));
    Device().Script(kStatisticCode, 1, Reply(0, 1500));
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), "1");
    EXPECT_EQ(TextOf(page, IDC_TEST_PASS), "1");
    EXPECT_EQ(TextOf(page, IDC_RANDOM_FAIL), "3");
    EXPECT_EQ(TextOf(page, IDC_TEST_FAIL), "3");
    EXPECT_EQ(TextOf(page, IDC_RANDOM_TOTAL), "1500");
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));

    // Each start counts from 0 again: a second pass shows 1, not 2.
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), "1");
    EXPECT_EQ(page.m_nRandomPass, 1);

    Device().Script(kRandomCode, Reply(0xFFFF));
    Device().Script(kTestCode, Reply(0, 0));  // the pass flag clear
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_FAIL), "1");
    EXPECT_EQ(TextOf(page, IDC_TEST_FAIL), "1");
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), "1");
    EXPECT_EQ(TextOf(page, IDC_TEST_PASS), "1");
    EXPECT_EQ(page.m_nRandomFail, 1);
    EXPECT_EQ(page.m_nTestFail, 1);
    EXPECT_EQ(page.m_nRandomPass, 0);
  });
  const std::string log = Log();
  const std::string failedRun =
      StartLines("Running Tests Once") +
      "Failed to get random number.\r\nThe function failed for an UNKNOWN reason.\r\n"
      "Please reboot your system and try running the application again.\r\n"
      "In case of repeated failure, report the problem to Customer support.\r\n\r\n"
      "Failed to execute FIPS Test.\r\nRandom Number Generator failed to pass FIPS test.\r\n"
      "Please reboot your system and try running the application again.\r\n"
      "In case of repeated failure, report the problem to Customer support.\r\n\r\n" +
      StatisticsLines();
  ASSERT_GE(log.size(), failedRun.size());
  EXPECT_EQ(log.substr(log.size() - failedRun.size()), failedRun);
}

TEST_F(RunTestPage, ButtonsFollowTheRun) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    // A mode button only moves the check mark.
    const unsigned requests = Device().Requests();
    ASSERT_TRUE(test_support::Click(&sheet, IDC_RUN_CONTINUOUS));
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_RUN_CONTINUOUS), 1u);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_RUN_ONCE), 0u);
    EXPECT_EQ(Device().Requests(), requests);
    EXPECT_EQ(Log(), StatisticsLines());

    EXPECT_FALSE(test_support::Click(&sheet, IDC_STOP));  // idle: Stop cannot be pressed
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_START));
    EXPECT_TRUE(Enabled(page, IDC_STOP));
    ASSERT_TRUE(WaitUntil([&] { return g_bTestsRunning.load(); }));
    EXPECT_FALSE(test_support::Click(&sheet, IDC_START));  // running: Start cannot be pressed
    ASSERT_TRUE(WaitUntil([&] { return atoi(TextOf(page, IDC_RANDOM_PASS).c_str()) >= 2; }));
    EXPECT_FALSE(Enabled(page, IDC_START));
    EXPECT_TRUE(Enabled(page, IDC_STOP));

    ASSERT_TRUE(test_support::Click(&sheet, IDC_STOP));
    WaitForRunEnd(page);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));

    // The sheet's apply request is refused: the sheet stays open.
    ASSERT_TRUE(sheet.PressButton(PSBTN_APPLYNOW));
    EXPECT_EQ(test_support::CurrentModal(), &sheet);
  });
}

TEST_F(RunTestPage, ClosingTheSheetRunsTheSharedCancelHandling) {
  WithPage([&](CPropertySheet&, CRunTest&) {});
  const auto calls = help_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_QUIT));
}

// A log that fails while a start closes it: the framework reports the error, and the page goes
// back to idle instead of keeping Start disabled for good.
TEST_F(RunTestPage, LogFailureAtStartLeavesThePageIdle) {
  theLogFile.Close();
  std::remove(dir_->File("Probix.log").c_str());
  ASSERT_EQ(symlink("/dev/full", dir_->File("Probix.log").c_str()), 0);
  theLogFile.OpenLog(FALSE);
  ASSERT_TRUE(theLogFile.m_bOpen);
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
    const auto calls = boxes_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].text.find("Disk full while accessing"), std::string::npos);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
  });
}

}  // namespace
}  // namespace runner_test
