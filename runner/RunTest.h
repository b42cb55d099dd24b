// The "RNG Tests" page of the main property sheet: the three test modes, the pass and fail
// counters beside the driver's own call counters, the Clear option of the log, and the Start and
// Stop buttons that run one step at once or hand a Repeat or Continuous run to the background
// test loop.
#pragma once

#include "framework/windows/afxwin.h"
#include "runner/TestThread.h"

class CRunTest : public CPropertyPage {
  DECLARE_DYNCREATE(CRunTest)

 public:
  CRunTest();
  ~CRunTest() override;

  int m_nRandomPass;      // random numbers obtained in the current Once run
  int m_nRandomFail;      // failed random-number requests in the current Once run
  int m_nTestPass;        // FIPS tests passed in the current Once run
  int m_nTestFail;        // FIPS tests failed in the current Once run
  HANDLE m_hStopEvent;    // the background loop's stop event (automatic reset)
  CWinThread* m_pThread;  // the thread of the most recent background run
  TESTPARAMS m_params;    // what the background loop works on
  BOOL m_bClearLog;       // the Clear check box
  int m_nIterations;      // the Repeat count as exchanged with the count edit

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnApply() override;

  void InitControls();
  void ShowDriverStatistics();

  afx_msg void OnModeClicked();
  afx_msg void OnStart();
  afx_msg void OnStop();
  afx_msg void OnClearLog();
  afx_msg void OnChangeIterations();
  afx_msg void OnDestroy();

  DECLARE_MESSAGE_MAP()

 private:
  void StartRun();
  void RunOnce();
  void StartBackgroundRun(int nRemaining, BOOL bContinuous);
  void EndRunWithoutLoop();
  void ShowIdle();
  void StopAndWait();
  void WaitForRunEnd();
};
