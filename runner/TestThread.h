// The background test loop of the RNG Tests page: the run parameters that the page hands over, the
// thread procedure that carries out Repeat and Continuous runs on a worker thread, and the flag
// that tells the log viewer a run is writing to the log.
#pragma once

#include <atomic>

#include "platform/win32.h"

class CRunTest;
class CWnd;

// Filled by the page before the worker starts; afterwards the loop alone writes it, and the page
// reads only hStopEvent.
struct TESTPARAMS {
  int nRandomPass = 0;  // random numbers obtained in this run
  int nRandomFail = 0;  // failed random-number requests in this run
  int nTestPass = 0;    // FIPS tests passed in this run
  int nTestFail = 0;    // FIPS tests failed in this run
  CRunTest* pPage = nullptr;
  CWnd* pStartButton = nullptr;
  CWnd* pStopButton = nullptr;
  HANDLE hStopEvent = nullptr;
  BOOL bContinuous = TRUE;  // TRUE: until stopped; FALSE: nRemaining steps
  int nRemaining = -1;      // steps still to run in Repeat mode
};

// The worker's procedure; pParam is the page's TESTPARAMS. Always returns 0.
UINT TestThreadProc(LPVOID pParam);

// TRUE from the beginning of TestThreadProc until its very last step. Only the loop writes it;
// it is atomic because the log viewer reads it on the user-interface thread.
extern std::atomic<BOOL> g_bTestsRunning;
