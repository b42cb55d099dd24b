// What the RNG Tests page's tests share: the process's global objects (built in a private working
// folder beside a scripted device, before any test runs), a fixture that gives each test a fresh
// folder, log and script, a sheet that shows the page modally while the test drives it, and the
// expected log text of a run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/files/testing/FixedClock.h"
#include "framework/windows/testing/testing.h"
#include "platform/channel/operations.h"
#include "runner/RunTest.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"
#include "ui/res/resource.h"

class QWidget;

// The test process's application object (its name is the caption of the framework's boxes).
extern CWinApp theApp;

namespace runner_test {

constexpr uint32_t kRandomCode = channel::kGetRandomNumber.code;
constexpr uint32_t kTestCode = channel::kTestRandomGenerator.code;
constexpr uint32_t kStatisticCode = channel::kGetStatistic.code;

// The device that the whole test process talks to (the entry points open it once per process).
test_support::ScriptedDevice& Device();

// Handles due events until pred holds; FALSE when it still does not after timeout_ms.
bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = 20000);

// The page's control as a window, and its text as shown.
CWnd* Item(CRunTest& page, int nID);
std::string TextOf(CRunTest& page, int nID);
bool Enabled(CRunTest& page, int nID);

// The Qt widget of a page control, found by the text it shows (tests only look, through Qt).
QWidget* WidgetShowing(CRunTest& page, const char* text);

// Expected log text. Every line ends in CR LF.
std::string Separator();                      // a separator block
std::string StartLines(const char* pszMode);  // what every start writes, with the fixed date
std::string StatisticsLines();                // a successful QueryStatistics
std::string Step(int nStep, unsigned nRandom, bool bFips);  // one passing background step
std::string EndLines();                                     // the end of a background run

// The steps of a background run in a log: their count, and those that ran the FIPS test.
int CountSteps(const std::string& log);
std::vector<int> FipsSteps(const std::string& log);

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows the page in a sheet of its own and runs fn inside the modal loop; the sheet is closed
  // afterwards unless fn closed it.
  void WithPage(const std::function<void(CPropertySheet&, CRunTest&)>& fn);
  // The same with a page that the test has built itself (for switches read at construction).
  void WithPage(CRunTest& page, const std::function<void(CPropertySheet&, CRunTest&)>& fn);

  // Clicks Start in the given mode (and Repeat count, typed over the old one) and, for a
  // background run, waits until the loop has finished.
  void Start(CPropertySheet& sheet, CRunTest& page, int nMode, const char* pszCount = nullptr);
  void WaitForRunEnd(CRunTest& page);

  // The whole log as it is on disk once its buffered text has been written out. Only while no
  // background run is active.
  std::string Log();
  void WriteIni(const std::string& text);

  std::unique_ptr<test_support::TempWorkingDir> dir_;
  std::unique_ptr<test_support::FixedClock> clock_;
  std::unique_ptr<test_support::MessageBoxRecorder> boxes_;
  std::unique_ptr<test_support::WinHelpRecorder> help_;
};

}  // namespace runner_test
