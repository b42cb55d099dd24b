// The background test loop as the page drives it: Repeat counts and their logs, the FIPS cadence
// from the INI file, Stop, the running flag, a stop left pending, a start while the previous run
// finishes, closing the sheet during a run, and a run that cannot get its event or its thread.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <optional>

#include "log/LogFile.h"
#include "tests/runner/RunnerHarness.h"

namespace runner_test {
namespace {

using test_support::Reply;
using test_support::ScopedEnv;

// Calls fn with each new text of a display, on the user-interface thread, as the loop's posted
// display calls are carried out (the loop itself has gone on). The display is first set to a
// marker by which its widget is found.
void OnDisplay(CRunTest& page, int nID, std::function<void(const std::string&)> fn) {
  const std::string marker = "display-" + std::to_string(nID);
  page.SetDlgItemText(nID, marker.c_str());
  auto* edit = qobject_cast<QLineEdit*>(WidgetShowing(page, marker.c_str()));
  ASSERT_NE(edit, nullptr);
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [fn](const QString& text) { fn(text.toStdString()); });
}

// Calls fn each time the Start button becomes enabled, while the loop waits for that.
class OnStartEnabled : public QObject {
 public:
  OnStartEnabled(CRunTest& page, std::function<void()> fn) : m_fn(std::move(fn)) {
    m_button = qobject_cast<QAbstractButton*>(WidgetShowing(page, "&Start"));
    EXPECT_NE(m_button, nullptr);
    if (m_button != nullptr) m_button->installEventFilter(this);
  }
  ~OnStartEnabled() override {
    if (m_button != nullptr) m_button->removeEventFilter(this);
  }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == m_button && event->type() == QEvent::EnabledChange && m_button->isEnabled())
      m_fn();
    return false;
  }

 private:
  QAbstractButton* m_button = nullptr;
  std::function<void()> m_fn;
};

void Later(std::function<void()> fn) {
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

bool Has(const std::vector<int>& v, int n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

// The log of a passing background run of n steps with the FIPS test on the given steps.
std::string RunLines(const char* pszMode, int nSteps, const std::vector<int>& fips) {
  std::string text = StartLines(pszMode);
  for (int i = 1; i <= nSteps; ++i) text += Step(i, 731, Has(fips, i));
  return text + EndLines();
}

std::string RepeatLine(int n) {
  return "Running tests " + std::to_string(n) + " times";
}

class TestLoop : public RunnerTest {};

struct RepeatCase {
  const char* name;
  const char* count;  // the edit's text at Start
  int steps;
  std::vector<int> fips;
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << c.name;
}

class RepeatRun : public RunnerTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatRun, MakesItsStepsWithTheDefaultCadence) {
  const RepeatCase& c = GetParam();
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    Start(sheet, page, IDC_RUN_REPEAT, c.count);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
    EXPECT_EQ(page.m_params.nRandomPass, c.steps);
    EXPECT_EQ(page.m_params.nTestPass, static_cast<int>(c.fips.size()));
    EXPECT_EQ(page.m_params.nRandomFail + page.m_params.nTestFail, 0);
    EXPECT_EQ(page.m_params.nRemaining, -1);
    EXPECT_FALSE(page.m_params.bContinuous);
    const std::string none = "0";
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), c.steps ? std::to_string(c.steps) : none);
    EXPECT_EQ(TextOf(page, IDC_TEST_PASS), c.fips.empty() ? none : std::to_string(c.fips.size()));
    EXPECT_EQ(TextOf(page, IDC_RANDOM_FAIL), "0");
    EXPECT_EQ(TextOf(page, IDC_TEST_FAIL), "0");
  });
  EXPECT_EQ(Device().Requests(kRandomCode), static_cast<unsigned>(c.steps));
  EXPECT_EQ(Device().Requests(kTestCode), c.fips.size());
  const int n = atoi(c.count);
  EXPECT_EQ(Log(), StatisticsLines() + RunLines(RepeatLine(n).c_str(), c.steps, c.fips));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RepeatRun,
    ::testing::Values(RepeatCase{"Five", "5", 5, {1}}, RepeatCase{"One", "1", 1, {1}},
                      RepeatCase{"NoNumber", "", 0, {}},
                      RepeatCase{"TwoHundredFifty", "250", 250, {1, 101, 201}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PeriodCase {
  const char* name;
  const char* ini;
  const char* count;
  std::vector<int> fips;
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
  *os << c.name;
}

class TestPeriod : public RunnerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(TestPeriod, ComesFromTheIniFile) {
  const PeriodCase& c = GetParam();
  WriteIni(c.ini);
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    Start(sheet, page, IDC_RUN_REPEAT, c.count);
    EXPECT_EQ(FipsSteps(Log()), c.fips);
    EXPECT_EQ(CountSteps(Log()), atoi(c.count));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Values, TestPeriod,
    ::testing::Values(
        PeriodCase{"Two", "[Test_Iteration]\r\nRNG_Calls_Between_Test=2\r\n", "6", {1, 3, 5}},
        PeriodCase{"Three", "[Test_Iteration]\r\nRNG_Calls_Between_Test=3\r\n", "8", {1, 4, 7}},
        PeriodCase{"One", "[Test_Iteration]\r\nRNG_Calls_Between_Test=1\r\n", "3", {1, 2, 3}},
        PeriodCase{"Zero", "[Test_Iteration]\r\nRNG_Calls_Between_Test=0\r\n", "3", {1, 2, 3}},
        PeriodCase{"OtherKey", "[Test_Iteration]\r\nRNG_Calls=2\r\n", "4", {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestLoop, ChangedPeriodTakesEffectAtTheNextRun) {
  WriteIni("[Test_Iteration]\r\nRNG_Calls_Between_Test=3\r\n");
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    ASSERT_TRUE(test_support::Click(&sheet, IDC_RUN_CONTINUOUS));
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
    ASSERT_TRUE(WaitUntil([&] { return atoi(TextOf(page, IDC_RANDOM_PASS).c_str()) >= 3; }));
    WriteIni("[Test_Iteration]\r\nRNG_Calls_Between_Test=2\r\n");
    ASSERT_TRUE(WaitUntil([&] { return atoi(TextOf(page, IDC_RANDOM_PASS).c_str()) >= 9; }));
    ASSERT_TRUE(test_support::Click(&sheet, IDC_STOP));
    WaitForRunEnd(page);
    const std::string first = Log();
    const int nSteps = CountSteps(first);
    ASSERT_GE(nSteps, 9);
    std::vector<int> expected;
    for (int i = 1; i <= nSteps; i += 3) expected.push_back(i);
    EXPECT_EQ(FipsSteps(first), expected);

    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    Start(sheet, page, IDC_RUN_REPEAT, "5");
    EXPECT_EQ(FipsSteps(Log()), (std::vector<int>{1, 3, 5}));
  });
}

TEST_F(TestLoop, StopDuringContinuousLetsTheStepFinish) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    // Stop comes in the middle of step 3: the device holds back its random number until Stop
    // has been pressed.
    Device().HoldAnswer(kRandomCode, 3);
    ASSERT_TRUE(test_support::Click(&sheet, IDC_RUN_CONTINUOUS));
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
    ASSERT_TRUE(WaitUntil([&] { return Device().HoldingAnswer(); }));
    EXPECT_TRUE(test_support::Click(&sheet, IDC_STOP));
    Device().ReleaseAnswer();
    WaitForRunEnd(page);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
    EXPECT_TRUE(page.m_params.bContinuous);
    EXPECT_EQ(page.m_params.nRemaining, -1);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_TOTAL), "1200");
  });
  EXPECT_EQ(Log(), StatisticsLines() + RunLines("Running Tests in Continous Mode", 3, {1}));
}

TEST_F(TestLoop, RunningFlagCoversTheWholeRun) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    std::vector<bool> seen;
    auto sample = [&](const std::string&) { seen.push_back(g_bTestsRunning.load()); };
    OnDisplay(page, IDC_RANDOM_PASS, sample);
    OnDisplay(page, IDC_TEST_PASS, sample);
    OnDisplay(page, IDC_RANDOM_TOTAL, sample);
    OnStartEnabled atEnd(page, [&] { seen.push_back(g_bTestsRunning.load()); });

    for (const char* count : {"3", ""}) {
      seen.clear();
      EXPECT_FALSE(g_bTestsRunning.load());
      Start(sheet, page, IDC_RUN_REPEAT, count);
      // The steps change the displays, and the end enables Start, all before the flag goes.
      EXPECT_GE(seen.size(), count[0] ? 4u : 1u) << "count '" << count << "'";
      EXPECT_EQ(seen, std::vector<bool>(seen.size(), true)) << "count '" << count << "'";
      EXPECT_FALSE(g_bTestsRunning.load());
    }
  });
}

TEST_F(TestLoop, StopLeftPendingDoesNotEndTheNextRun) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    bool bPressed = false;
    OnDisplay(page, IDC_RANDOM_PASS, [&](const std::string&) {
      // The last step's wait is over: this Stop is never consumed by that run.
      if (!bPressed) bPressed = test_support::Click(&sheet, IDC_STOP);
    });
    Start(sheet, page, IDC_RUN_REPEAT, "1");
    ASSERT_TRUE(bPressed);
    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    Start(sheet, page, IDC_RUN_REPEAT, "3");
  });
  EXPECT_EQ(Log(), RunLines(RepeatLine(3).c_str(), 3, {1}));
}

// The user's click comes right after the loop has enabled Start, while it still ends. Whether
// the click lands before the loop's last line depends on the two threads, so rounds are run until
// one does; every round must keep the two runs apart.
TEST_F(TestLoop, StartWhileTheRunEndsWaitsForIt) {
  int nOverlapping = 0;
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    for (int nRound = 0; nRound < 20 && nOverlapping == 0; ++nRound) {
      SCOPED_TRACE("round " + std::to_string(nRound));
      const std::string before = Log();
      const unsigned nRequests = Device().Requests(kRandomCode);
      bool bClicked = false;
      bool bStartAccepted = false;
      {
        OnStartEnabled atEnd(page, [&] {
          if (bClicked) return;
          bClicked = true;
          Later([&] {
            if (g_bTestsRunning.load()) ++nOverlapping;
            EXPECT_TRUE(test_support::Click(&sheet, IDC_RUN_CONTINUOUS));
            bStartAccepted = test_support::Click(&sheet, IDC_START);
          });
        });
        ASSERT_TRUE(test_support::Click(&sheet, IDC_RUN_REPEAT));
        page.SetDlgItemText(IDC_ITERATIONS, "1");
        ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
        ASSERT_TRUE(WaitUntil([&] { return bStartAccepted; }));
      }
      // Two steps of the second run; the first run made one request.
      ASSERT_TRUE(WaitUntil([&] { return Device().Requests(kRandomCode) >= nRequests + 3; }));
      // The first loop's end work did not switch the second run's buttons.
      EXPECT_FALSE(Enabled(page, IDC_START));
      EXPECT_TRUE(Enabled(page, IDC_STOP));
      ASSERT_TRUE(test_support::Click(&sheet, IDC_STOP));
      WaitForRunEnd(page);

      const std::string round = Log().substr(before.size());
      const std::string opening = RunLines(RepeatLine(1).c_str(), 1, {1}) +
                                  StartLines("Running Tests in Continous Mode") +
                                  Step(1, 731, true) + Step(2, 731, false);
      ASSERT_GE(round.size(), opening.size() + EndLines().size()) << round;
      EXPECT_EQ(round.substr(0, opening.size()), opening);
      EXPECT_EQ(round.find(EndLines(), opening.size()), round.size() - EndLines().size());
    }
  });
  if (nOverlapping == 0) GTEST_SKIP() << "no click came before the end of a run";
}

class CloseDuringRun : public RunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseDuringRun, StopsTheRunBeforeThePageGoes) {
  const bool bInStep = GetParam();
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    bool bClosing = false;
    if (bInStep) {
      OnDisplay(page, IDC_TEST_PASS, [&](const std::string&) {
        // Once step 1's test result is shown, while the run goes on, the user closes the sheet.
        if (bClosing) return;
        bClosing = true;
        CWnd* pSheet = &sheet;
        Later([pSheet] {
          if (test_support::CurrentModal() == pSheet) test_support::PressKey(pSheet, VK_ESCAPE);
        });
      });
    }
    ASSERT_TRUE(test_support::Click(&sheet, IDC_RUN_CONTINUOUS));
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
    if (bInStep) {
      ASSERT_TRUE(WaitUntil([&] { return bClosing; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return atoi(TextOf(page, IDC_RANDOM_PASS).c_str()) >= 2; }));
    }
  });
  EXPECT_FALSE(g_bTestsRunning.load());
  const std::string log = Log();
  EXPECT_GE(CountSteps(log), bInStep ? 1 : 2);
  ASSERT_GE(log.size(), EndLines().size());
  EXPECT_EQ(log.substr(log.size() - EndLines().size()), EndLines());
  // Nothing of the run comes after its end.
  EXPECT_EQ(log.find(EndLines()), log.size() - EndLines().size());
}

INSTANTIATE_TEST_SUITE_P(When, CloseDuringRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InAStep" : "BetweenSteps"; });

TEST_F(TestLoop, NoStopEventMeansNoBackgroundRun) {
  std::optional<ScopedEnv> env;
  env.emplace("WIN32_CREATEEVENT", "fail");
  CRunTest page;
  ASSERT_EQ(page.m_hStopEvent, nullptr);
  WithPage(page, [&](CPropertySheet& sheet, CRunTest& page) {
    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    Start(sheet, page, IDC_RUN_REPEAT, "3");
    EXPECT_EQ(Log(), StartLines(RepeatLine(3).c_str()) + EndLines());
    EXPECT_EQ(Device().Requests(kRandomCode), 0u);
    EXPECT_EQ(page.m_pThread, nullptr);
    // A Once run needs no event.
    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), "1");
    // Once events can be made again, the next start makes its own.
    env.reset();
    Start(sheet, page, IDC_RUN_REPEAT, "2");
    EXPECT_NE(page.m_hStopEvent, nullptr);
    EXPECT_EQ(Log(), RunLines(RepeatLine(2).c_str(), 2, {1}));
  });
}

TEST_F(TestLoop, NoWorkerThreadEndsTheRunAtOnce) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    {
      ScopedEnv env("WIN32_CREATETHREAD", "fail");
      Start(sheet, page, IDC_RUN_CONTINUOUS);
    }
    EXPECT_EQ(page.m_pThread, nullptr);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
    EXPECT_EQ(Log(), StartLines("Running Tests in Continous Mode") + EndLines());
    Start(sheet, page, IDC_RUN_REPEAT, "2");
    EXPECT_EQ(Log(), RunLines(RepeatLine(2).c_str(), 2, {1}));
  });
}

// A disk that fills during a background run: the first failed write of the log stops the run as
// Stop would, with the framework's box for the file error; every number the driver served is
// counted as served; a later Once run goes as it always did, and the start after it meets the
// full disk where the framework itself reports it, in the same box.
TEST_F(TestLoop, FullDiskStopsTheRunAndTellsTheUser) {
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    theLogFile.Close();  // the first display's lines reach the old file
    ASSERT_EQ(std::remove(dir_->File("Probix.log").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", dir_->File("Probix.log").c_str()), 0);
    const unsigned nFirstDisplay = Device().Requests(kStatisticCode);

    Start(sheet, page, IDC_RUN_REPEAT, "500");
    const unsigned nServed = Device().Requests(kRandomCode);
    EXPECT_GT(nServed, 1u);
    EXPECT_LT(nServed, 100u);  // the stream's 4096 bytes hold some 30 steps
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), std::to_string(nServed));
    EXPECT_EQ(TextOf(page, IDC_RANDOM_FAIL), "0");
    EXPECT_EQ(page.m_params.nRandomFail + page.m_params.nTestFail, 0);
    // The step in which the write failed was finished, its counters read and shown.
    EXPECT_EQ(Device().Requests(kStatisticCode), nFirstDisplay + 2 * nServed);
    EXPECT_TRUE(Enabled(page, IDC_START));
    EXPECT_FALSE(Enabled(page, IDC_STOP));
    auto calls = boxes_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Disk full while accessing " + dir_->File("Probix.log") + ".");
    EXPECT_EQ(calls[0].style, static_cast<UINT>(MB_OK | MB_ICONSTOP));

    Start(sheet, page, IDC_RUN_ONCE);
    EXPECT_EQ(TextOf(page, IDC_RANDOM_PASS), "1");
    EXPECT_EQ(TextOf(page, IDC_TEST_PASS), "1");
    EXPECT_EQ(boxes_->Calls().size(), 1u);

    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));  // its Close writes the Once run's lines
    calls = boxes_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, calls[0].text);
    EXPECT_EQ(calls[1].caption, calls[0].caption);
    EXPECT_EQ(calls[1].style, calls[0].style);
    EXPECT_EQ(calls[1].owner, calls[0].owner);
    EXPECT_TRUE(Enabled(page, IDC_START));
  });
  EXPECT_FALSE(g_bTestsRunning.load());
}

}  // namespace
}  // namespace runner_test
