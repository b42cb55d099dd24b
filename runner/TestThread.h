// The background test loop of the RNG Tests page on its worker thread: the thread procedure that
// carries out Repeat and Continuous runs on the page's TESTPARAMS and shows them in the page's
// controls, and the page's view of a run's steps.
#pragma once

#include "runner/TestLoop.h"

// Shows a run in the page's displays and buttons. The calls come from the worker; the window
// system carries them out on the user-interface thread.
class CPageLoopView : public CTestLoopView {
 public:
  // The page whose displays show the counters, and its two buttons (null for a Once step, which
  // leaves them to the page).
  CPageLoopView(CWnd* pPage, CWnd* pStartButton, CWnd* pStopButton)
      : m_pPage(pPage), m_pStartButton(pStartButton), m_pStopButton(pStopButton) {}
  void ShowNumber(int nID, UINT nValue) override;
  void ShowRunEnded() override;
  // The framework's file-error box, as a message handler's CFileException would show it.
  void ReportLogFailure(CFileException& e) override;

 private:
  CWnd* m_pPage;
  CWnd* m_pStartButton;
  CWnd* m_pStopButton;
};

// The worker's procedure; pParam is the page's TESTPARAMS. Always returns 0.
UINT TestThreadProc(LPVOID pParam);
