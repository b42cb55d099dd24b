// The background test loop: numbered test steps on a worker thread, paced and stopped by the
// page's stop event, with the FIPS test on the first step and then on every N-th step.
#include "runner/TestThread.h"

#include <climits>

#include "log/LogFile.h"
#include "log/LogGuard.h"
#include "monitor/DriverMonitor.h"
#include "runner/RunTest.h"
#include "ui/res/resource.h"

std::atomic<BOOL> g_bTestsRunning{FALSE};

namespace {

// The FIPS-test period, read afresh at the start of every run. A period below 2 can never be
// reached by the count of steps since the last test, so it is taken to mean "test on every
// step"; one too large for a signed count means "only on the first step", as it would anyway.
int ReadTestPeriod() {
  const UINT nValue =
      GetPrivateProfileIntA("Test_Iteration", "RNG_Calls_Between_Test", 100, ".\\Probix.ini");
  return nValue > static_cast<UINT>(INT_MAX) ? INT_MAX : static_cast<int>(nValue);
}

// Nothing on this thread would catch a file error of the log; GuardLog stops the logging instead
// and the run goes on. An operation whose log entry failed counts as failed.
BOOL Logged(BOOL (CDriverMonitor::*pfnOperation)()) {
  BOOL bResult = FALSE;
  GuardLog(theLogFile, [&] { bResult = (theDriverMonitor.*pfnOperation)(); });
  return bResult;
}

// An empty line, then the text as a line. The bare line end goes straight to the file, so it is
// skipped by hand while the log is not open.
void WriteParagraph(const char* pszFormat, const char* pszText, int nNumber) {
  GuardLog(theLogFile, [&] {
    if (theLogFile.m_bOpen) theLogFile.WriteString("\n");
    wsprintfA(theLogFile.m_szLine, pszFormat, pszText, nNumber);
    theLogFile.WriteLine();
  });
}

}  // namespace

UINT TestThreadProc(LPVOID pParam) {
  TESTPARAMS* pParams = static_cast<TESTPARAMS*>(pParam);
  CRunTest* pPage = pParams->pPage;

  g_bTestsRunning = TRUE;
  const int nPeriod = ReadTestPeriod();
  BOOL bTestDue = TRUE;
  int nSinceTest = 1;
  int nStep = 1;

  for (;;) {
    if (!pParams->bContinuous && pParams->nRemaining-- == 0) break;
    // The wait is both the pace of the loop and its only way to learn of Stop; a failed wait
    // counts as a time-out.
    if (WaitForSingleObject(pParams->hStopEvent, 10) == WAIT_OBJECT_0) break;

    WriteParagraph("%s %d", "Iteration# ", nStep);
    ++nStep;

    if (Logged(&CDriverMonitor::GetRandomNumber)) {
      pPage->SetDlgItemInt(IDC_RANDOM_PASS, ++pParams->nRandomPass, FALSE);
    } else {
      pPage->SetDlgItemInt(IDC_RANDOM_FAIL, ++pParams->nRandomFail, FALSE);
    }

    if (bTestDue) {
      if (Logged(&CDriverMonitor::TestRandomGenerator)) {
        pPage->SetDlgItemInt(IDC_TEST_PASS, ++pParams->nTestPass, FALSE);
      } else {
        pPage->SetDlgItemInt(IDC_TEST_FAIL, ++pParams->nTestFail, FALSE);
      }
      bTestDue = nPeriod < 2;
    } else if (++nSinceTest == nPeriod) {
      bTestDue = TRUE;
      nSinceTest = 1;
    }

    if (Logged(&CDriverMonitor::QueryStatistics)) {
      pPage->SetDlgItemInt(IDC_RANDOM_TOTAL, theDriverMonitor.m_nRandomNumberCalls, FALSE);
      pPage->SetDlgItemInt(IDC_TEST_TOTAL, theDriverMonitor.m_nTestCalls, FALSE);
    }
  }

  pParams->pStartButton->EnableWindow(TRUE);
  pParams->pStopButton->EnableWindow(FALSE);
  WriteParagraph("%s", "Test Ended or Stopped.", 0);
  g_bTestsRunning = FALSE;
  return 0;
}
