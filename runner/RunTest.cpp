// The "RNG Tests" page: first display, validation of the Repeat count, the Clear option, the Once
// run on the user-interface thread, and the start and stop of background runs.
#include "runner/RunTest.h"

#include "log/LogFile.h"
#include "log/viewer/LogViewer.h"
#include "monitor/DriverMonitor.h"
#include "ui/res/resource.h"

IMPLEMENT_DYNCREATE(CRunTest, CPropertyPage)

BEGIN_MESSAGE_MAP(CRunTest, CPropertyPage)
ON_BN_CLICKED(IDC_RUN_ONCE, OnModeClicked)
ON_BN_CLICKED(IDC_RUN_REPEAT, OnModeClicked)
ON_BN_CLICKED(IDC_RUN_CONTINUOUS, OnModeClicked)
ON_BN_CLICKED(IDC_START, OnStart)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_BN_CLICKED(IDC_CLEAR_LOG, OnClearLog)
ON_EN_CHANGE(IDC_ITERATIONS, OnChangeIterations)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CRunTest::CRunTest()
    : CPropertyPage(IDD_RNG_TESTS),
      m_nRandomPass(0),
      m_nRandomFail(0),
      m_nTestPass(0),
      m_nTestFail(0),
      m_hStopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_pThread(nullptr),
      m_bClearLog(FALSE),
      m_nIterations(0) {}

// The page's window normally outlives no run (see OnDestroy); this only covers a page object
// that goes without its window having been destroyed first.
CRunTest::~CRunTest() {
  StopAndWait();
}

void CRunTest::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_ITERATIONS, m_nIterations);
  DDV_MinMaxInt(pDX, m_nIterations, 1, 99999);
}

BOOL CRunTest::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  InitControls();
  CheckRadioButton(IDC_RUN_ONCE, IDC_RUN_CONTINUOUS, IDC_RUN_ONCE);
  ShowDriverStatistics();
  return TRUE;
}

void CRunTest::InitControls() {
  SetDlgItemInt(IDC_ITERATIONS, 10, FALSE);
  SetDlgItemInt(IDC_RANDOM_PASS, 0, FALSE);
  SetDlgItemInt(IDC_RANDOM_FAIL, 0, FALSE);
  SetDlgItemInt(IDC_TEST_PASS, 0, FALSE);
  SetDlgItemInt(IDC_TEST_FAIL, 0, FALSE);
  SetDlgItemInt(IDC_RANDOM_TOTAL, 0, FALSE);
  SetDlgItemInt(IDC_TEST_TOTAL, 0, FALSE);
  GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
  GetDlgItem(IDC_START)->EnableWindow(TRUE);
}

void CRunTest::ShowDriverStatistics() {
  if (theDriverMonitor.QueryStatistics()) {
    SetDlgItemInt(IDC_RANDOM_TOTAL, theDriverMonitor.m_nRandomNumberCalls, FALSE);
    SetDlgItemInt(IDC_TEST_TOTAL, theDriverMonitor.m_nTestCalls, FALSE);
  }
}

// A mode takes effect only when Start is pressed.
void CRunTest::OnModeClicked() {}

void CRunTest::OnChangeIterations() {
  UpdateData(TRUE);
  if (m_nIterations < 1 || m_nIterations > 99999) {
    m_nIterations = 10;
    UpdateData(FALSE);
  }
}

void CRunTest::OnClearLog() {
  m_bClearLog = static_cast<BOOL>(GetDlgItem(IDC_CLEAR_LOG)->SendMessage(BM_GETCHECK, 0, 0));
}

void CRunTest::OnStart() {
  // The loop enables Start before its last line; a press in that moment waits for the loop to
  // finish, so that two runs never share the log, the flag and the buttons.
  WaitForRunEnd();

  GetDlgItem(IDC_START)->EnableWindow(FALSE);
  GetDlgItem(IDC_STOP)->EnableWindow(TRUE);
  try {
    StartRun();
  } catch (...) {
    // A file error of the log ends the handler (the framework reports it); the page must not be
    // left in a run that never began.
    ShowIdle();
    throw;
  }
}

void CRunTest::StartRun() {
  OpenRunLog(theLogFile, m_bClearLog);

  const int nMode = GetCheckedRadioButton(IDC_RUN_ONCE, IDC_RUN_CONTINUOUS);
  int nCount = 0;
  switch (nMode) {
    case IDC_RUN_ONCE:
      WriteRunMode(theLogFile, RunMode::kOnce, 0);
      break;
    case IDC_RUN_REPEAT:
      // The edit's text, not m_nIterations: text that is no number reads as 0.
      nCount = static_cast<int>(GetDlgItemInt(IDC_ITERATIONS, nullptr, TRUE));
      WriteRunMode(theLogFile, RunMode::kRepeat, nCount);
      break;
    case IDC_RUN_CONTINUOUS:
      WriteRunMode(theLogFile, RunMode::kContinuous, 0);
      break;
    default:
      // One mode is always checked; without one there is nothing to run.
      ShowIdle();
      return;
  }

  m_nRandomPass = 0;
  m_nRandomFail = 0;
  m_nTestPass = 0;
  m_nTestFail = 0;

  if (nMode == IDC_RUN_ONCE) {
    RunOnce();
  } else if (nMode == IDC_RUN_REPEAT) {
    StartBackgroundRun(nCount, FALSE);
  } else {
    StartBackgroundRun(-1, TRUE);
  }
}

void CRunTest::RunOnce() {
  CPageLoopView view(this, nullptr, nullptr);
  RunOnceStep(theDriverMonitor, {m_nRandomPass, m_nRandomFail, m_nTestPass, m_nTestFail}, view);
  InvalidateRect(nullptr, TRUE);
  UpdateWindow();
  ShowIdle();
}

void CRunTest::StartBackgroundRun(int nRemaining, BOOL bContinuous) {
  m_params.pStartButton = GetDlgItem(IDC_START);
  m_params.pStopButton = GetDlgItem(IDC_STOP);
  m_params.nRandomPass = m_nRandomPass;
  m_params.nRandomFail = m_nRandomFail;
  m_params.nTestPass = m_nTestPass;
  m_params.nTestFail = m_nTestFail;
  m_params.pPage = this;

  // Without a stop event the loop could neither pause nor be stopped; creation is tried again
  // in case the failure at construction has passed.
  if (m_hStopEvent == nullptr) m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hStopEvent == nullptr) {
    EndRunWithoutLoop();
    return;
  }
  // A Stop that came after the last wait of the previous run must not end this one at once.
  ResetEvent(m_hStopEvent);
  m_params.hStopEvent = m_hStopEvent;
  m_params.nRemaining = nRemaining;
  m_params.bContinuous = bContinuous;

  m_pThread = AfxBeginThread(TestThreadProc, &m_params);
  if (m_pThread == nullptr) EndRunWithoutLoop();
}

// A background run that could not begin ends as a run of no steps would, so that the log still
// closes the run and the page can start again.
void CRunTest::EndRunWithoutLoop() {
  ShowIdle();
  WriteRunEnd(theLogFile);
}

void CRunTest::ShowIdle() {
  GetDlgItem(IDC_START)->EnableWindow(TRUE);
  GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
}

void CRunTest::OnStop() {
  SetEvent(m_params.hStopEvent);
}

BOOL CRunTest::OnApply() {
  return FALSE;
}

void CRunTest::OnCancel() {
  EndLogViewer(this);
  CPropertyPage::OnCancel();
}

// The loop works on m_params and this page's controls: it must be over before they go.
void CRunTest::OnDestroy() {
  StopAndWait();
  CPropertyPage::OnDestroy();
}

void CRunTest::StopAndWait() {
  if (m_pThread != nullptr && !AfxWaitForThread(m_pThread, 0)) SetEvent(m_hStopEvent);
  WaitForRunEnd();
}

// Waits while serving the worker's calls on the page's windows, which it makes up to the end.
void CRunTest::WaitForRunEnd() {
  if (m_pThread == nullptr) return;
  AfxWaitForThread(m_pThread, INFINITE);
  m_pThread = nullptr;
}
