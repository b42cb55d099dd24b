// The background test loop on the page's worker thread, with theDriverMonitor and theLogFile,
// shown in the page's controls.
#include "runner/TestThread.h"

#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "runner/RunTest.h"

void CPageLoopView::ShowNumber(int nID, UINT nValue) {
  m_pPage->SetDlgItemInt(nID, nValue, FALSE);
}

void CPageLoopView::ShowRunEnded() {
  m_pStartButton->EnableWindow(TRUE);
  m_pStopButton->EnableWindow(FALSE);
}

void CPageLoopView::ReportLogFailure(CFileException& e) {
  char szText[512];
  if (!e.GetErrorMessage(szText, sizeof(szText), nullptr) || szText[0] == '\0')
    wsprintfA(szText, "%s", "No error message is available.");
  AfxMessageBox(szText, MB_OK | MB_ICONSTOP);
}

UINT TestThreadProc(LPVOID pParam) {
  TESTPARAMS* pParams = static_cast<TESTPARAMS*>(pParam);
  CPageLoopView view(pParams->pPage, pParams->pStartButton, pParams->pStopButton);
  return RunTestLoop(*pParams, theDriverMonitor, theLogFile, view);
}
