// The background test loop: numbered test steps on a worker thread, paced and stopped by the
// page's stop event, with the FIPS test on the first step and then on every N-th step.
#include "runner/TestThread.h"

#include <climits>

#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "runner/RunTest.h"
#include "ui/res/resource.h"

std::atomic<BOOL> g_bTestsRunning{FALSE};

namespace {

// The FIPS-test period. Values below 2 cannot be reached by the step count, so they mean "every
// step" here; a value too large for a signed count is as good as "never again in this run".
int ReadTestPeriod() {
  UINT nValue = GetPrivateProfileIntA("Test_Iteration", "RNG_Calls_Between_Test", 100,
                                      ".\\Probix.ini");
  return nValue > static_cast<UINT>(INT_MAX) ? INT_MAX : static_cast<int>(nValue);
}

// The bare line end before an iteration line and before the closing line goes straight to the
// file, so it must be skipped by hand when the log is not open.
void WriteEmptyLine() {
  if (theLogFile.m_bOpen) theLogFile.WriteString("\n");
}

}  // namespace

UINT TestThreadProc(LPVOID pParam) {
  TESTPARAMS* pParams = static_cast<TESTPARAMS*>(pParam);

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

    WriteEmptyLine();
    wsprintfA(theLogFile.m_szLine, "%s %d", "Iteration# ", nStep);
    theLogFile.WriteLine();
    ++nStep;

    if (theDriverMonitor.GetRandomNumber()) {
      pParams->pPage->SetDlgItemInt(IDC_RANDOM_PASS, ++pParams->nRandomPass, FALSE);
    } else {
      pParams->pPage->SetDlgItemInt(IDC_RANDOM_FAIL, ++pParams->nRandomFail, FALSE);
    }

    if (bTestDue) {
      if (theDriverMonitor.TestRandomGenerator()) {
        pParams->pPage->SetDlgItemInt(IDC_TEST_PASS, ++pParams->nTestPass, FALSE);
      } else {
        pParams->pPage->SetDlgItemInt(IDC_TEST_FAIL, ++pParams->nTestFail, FALSE);
      }
      bTestDue = nPeriod < 2;
    } else if (++nSinceTest == nPeriod) {
      bTestDue = TRUE;
      nSinceTest = 1;
    }

    if (theDriverMonitor.QueryStatistics()) {
      pParams->pPage->SetDlgItemInt(IDC_RANDOM_TOTAL, theDriverMonitor.m_nRandomNumberCalls,
                                    FALSE);
      pParams->pPage->SetDlgItemInt(IDC_TEST_TOTAL, theDriverMonitor.m_nTestCalls, FALSE);
    }
  }

  pParams->pStartButton->EnableWindow(TRUE);
  pParams->pStopButton->EnableWindow(FALSE);
  WriteEmptyLine();
  wsprintfA(theLogFile.m_szLine, "%s", "Test Ended or Stopped.");
  theLogFile.WriteLine();
  g_bTestsRunning = FALSE;
  return 0;
}
