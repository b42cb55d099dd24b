// The runner tests' process, fixture and expected texts (see RunnerHarness.h).
#include "tests/runner/RunnerHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"

namespace {

// Built before the log and the driver monitor, so that the start-up log lands in a private
// folder and the monitor finds the scripted device.
struct TestProcess {
  // Date lines are compared as UTC.
  struct Utc {
    // As the first member this runs before the folder, the device and the global objects below are
    // built, so none of them formats a date in the machine's own zone. tzset makes the C library
    // read the changed TZ.
    Utc() {
      setenv("TZ", "UTC", 1);
      tzset();
    }
  } utc;
  test_support::TempWorkingDir dir;
  test_support::ScriptedDevice device;
};

}  // namespace

// The order of construction matters, as in the program: the log before the monitor.
static TestProcess g_process;
// Objects of one source file are destroyed in reverse order, so the monitor and the log go while
// the scripted device and the private folder still exist.
CWinApp theApp;
CLogFile theLogFile;
CDriverMonitor theDriverMonitor;

namespace runner_test {

test_support::ScriptedDevice& Device() {
  return g_process.device;
}

// Tests pred before the deadline, so a condition that already holds returns TRUE without handling
// events. Events must be handled between polls because the loop's posted display calls run on this
// thread; a plain sleep would never see them.
bool WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    test_support::ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

CWnd* Item(CRunTest& page, int nID) {
  return page.GetDlgItem(nID);
}
std::string TextOf(CRunTest& page, int nID) {
  return test_support::Text(Item(page, nID));
}
bool Enabled(CRunTest& page, int nID) {
  return Item(page, nID)->IsWindowEnabled() != FALSE;
}

// Searches the widgets of the whole application, not just this page's, and returns the first exact
// match. The text must therefore be unique at that moment, and a button's includes its ampersand,
// as in "&Start".
QWidget* WidgetShowing(CRunTest& page, const char* text) {
  (void)page;
  const QString wanted = QString::fromLatin1(text);
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->text() == wanted) return w;
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->text() == wanted)
      return w;
  }
  return nullptr;
}

std::string Separator() {
  return "\r\n" + std::string(100, '*') + "\r\n\r\n";
}

// The date matches only under the clock fixed in SetUp; the space before its CR LF is part of the
// expected line.
std::string StartLines(const char* pszMode) {
  return Separator() + "March 04 1999, 09:05 AM \r\n" + Separator() + pszMode + "\r\n";
}

// One block for each of the two counters, which the device answers under indexes 1 and 2.
std::string StatisticsLines() {
  const std::string ok = "Function executed and the counters updated successfully.\r\n\r\n";
  return ok + ok;
}

std::string Step(int nStep, unsigned nRandom, bool bFips) {
  return "\r\nIteration#  " + std::to_string(nStep) +
         "\r\nGenerated random number: " + std::to_string(nRandom) + "\r\n" +
         (bFips ? "FIPS Test: All tests Passed\r\n\r\n" : "") + StatisticsLines();
}

std::string EndLines() {
  return "\r\nTest Ended or Stopped.\r\n";
}

namespace {

// The texts of the steps of a run, in order.
std::vector<std::string> Steps(const std::string& log) {
  const std::string mark = "\r\nIteration#  ";
  std::vector<std::string> steps;
  size_t pos = log.find(mark);
  while (pos != std::string::npos) {
    const size_t next = log.find(mark, pos + mark.size());
    steps.push_back(log.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    pos = next;
  }
  return steps;
}

}  // namespace

int CountSteps(const std::string& log) {
  return static_cast<int>(Steps(log).size());
}

// Numbers are positions in the log, not the printed iteration numbers: a match in pieces 0 and 2
// gives {1, 3}. With two runs in one log the count goes on, so clear the log between them.
std::vector<int> FipsSteps(const std::string& log) {
  std::vector<int> fips;
  const std::vector<std::string> steps = Steps(log);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].find("FIPS Test") != std::string::npos) fips.push_back(static_cast<int>(i) + 1);
  }
  return fips;
}

void RunnerTest::SetUp() {
  test_support::InitFramework();
  ASSERT_FALSE(g_bTestsRunning.load());
  dir_ = std::make_unique<test_support::TempWorkingDir>();
  clock_ = std::make_unique<test_support::FixedClock>(920538300);  // 4 March 1999, 09:05 UTC
  boxes_ = std::make_unique<test_support::MessageBoxRecorder>();
  help_ = std::make_unique<test_support::WinHelpRecorder>();
  Device().Reset();
  Device().Script(kRandomCode, test_support::Reply(0, 731));
  Device().Script(kTestCode, test_support::Reply(0, 1));  // the pass flag set
  Device().Script(kStatisticCode, 1, test_support::Reply(0, 1200));
  Device().Script(kStatisticCode, 2, test_support::Reply(0, 34));
  // A fresh, empty log in this test's folder.
  theLogFile.Close();
  theLogFile.OpenLog(TRUE);
}

void RunnerTest::TearDown() {
  // A callback left by a sheet that never opened holds references to locals that are gone.
  test_support::ClearModalCallbacks();
  EXPECT_FALSE(g_bTestsRunning.load());
  try {
    theLogFile.Close();
  } catch (...) {
    // A test that broke the log on purpose has seen its error already.
  }
  help_.reset();
  boxes_.reset();
  clock_.reset();
  dir_.reset();
}

void RunnerTest::WithPage(const std::function<void(CPropertySheet&, CRunTest&)>& fn) {
  CRunTest page;
  WithPage(page, fn);
}

void RunnerTest::WithPage(CRunTest& page,
                          const std::function<void(CPropertySheet&, CRunTest&)>& fn) {
  CPropertySheet sheet("Runner test");
  sheet.AddPage(&page);
  // Registered first because DoModal returns only when the sheet has closed. A failed ASSERT in fn
  // leaves only fn, so the Escape below still ends the loop.
  test_support::OnNextModal([&](CWnd* w) {
    fn(sheet, page);
    if (test_support::CurrentModal() == w) test_support::PressKey(w, VK_ESCAPE);
  });
  sheet.DoModal();
}

void RunnerTest::Start(CPropertySheet& sheet, CRunTest& page, int nMode, const char* pszCount) {
  ASSERT_TRUE(test_support::Click(&sheet, nMode));
  if (pszCount != nullptr) {
    page.SetDlgItemText(IDC_ITERATIONS, pszCount);
  }
  ASSERT_TRUE(test_support::Click(&sheet, IDC_START));
  if (nMode != IDC_RUN_ONCE) WaitForRunEnd(page);
}

// Both conditions are needed: the loop enables Start before it clears the running flag.
void RunnerTest::WaitForRunEnd(CRunTest& page) {
  ASSERT_TRUE(WaitUntil([&] { return Enabled(page, IDC_START) && !g_bTestsRunning.load(); }))
      << "the run did not end";
}

std::string RunnerTest::Log() {
  theLogFile.Flush();
  return dir_->ReadFile("Probix.log");
}

void RunnerTest::WriteIni(const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file on
  // return. Binary mode keeps CR LF as given.
  std::ofstream(dir_->File("Probix.ini"), std::ios::binary) << text;
}

}  // namespace runner_test
