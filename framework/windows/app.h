// Threads and the application: CWinThread with AfxBeginThread (worker threads whose objects
// delete themselves), the waits of the user-interface thread that keep serving the window calls
// of workers, CWinApp with its names and help file, and the framework's message boxes.
#pragma once

#include "framework/windows/wnd.h"

#ifndef THREAD_PRIORITY_NORMAL
#define THREAD_PRIORITY_NORMAL 0
#endif

typedef UINT (*AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;

  // Starts the thread (the platform's CreateThread); FALSE when it cannot be created.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                    LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

  CWnd* m_pMainWnd;    // the application's main window (CWinApp)
  BOOL m_bAutoDelete;  // TRUE: the object deletes itself when the thread's procedure returns
  HANDLE m_hThread;    // closed when the object is deleted
  DWORD m_nThreadID;

  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();

 protected:
  AFX_THREADPROC m_pfnThreadProc;
  LPVOID m_pThreadParams;

 private:
  struct Start;
};

// Starts a worker thread running pfnThreadProc(pParam), at normal priority with the default stack
// size; its object deletes itself when the procedure returns. Null when the thread cannot be
// created (the platform refuses: WIN32_CREATETHREAD=fail).
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// For the user-interface thread: waits until the thread of pThread has finished (its object is
// gone), carrying out meanwhile the window calls that worker threads make (so a worker that sets
// a dialog item while the UI thread waits for it cannot deadlock). pThread may already be deleted:
// a thread object that no longer exists counts as finished. Returns TRUE when the thread has
// finished, FALSE on time-out. From a worker thread it is a plain wait.
BOOL AfxWaitForThread(CWinThread* pThread, DWORD dwMilliseconds = INFINITE);
// The same for any waitable handle (WaitForSingleObject's results).
DWORD AfxWaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Carries out the window calls that other threads are waiting for (the UI thread only).
void AfxServeWindowCalls();

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  // The application object; there is one per program. A null name takes the executable's file
  // name without its extension.
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // Strings on the run-time library's heap (malloc), released with free() by the destructor; a
  // program may free one and store its own malloc'd copy.
  LPCSTR m_pszAppName;       // the caption of the framework's message boxes
  LPCSTR m_pszExeName;       // the executable's file name without extension
  LPCSTR m_pszHelpFilePath;  // default: the executable's full path with the extension ".HLP"
  LPCSTR m_pszProfileName;   // default: the executable's name with ".INI"
  HINSTANCE m_hInstance;
  LPSTR m_lpCmdLine;
  int m_nCmdShow;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;  // default TRUE
  int Run() override;            // the message loop while the main window exists
  int ExitInstance() override;   // default 0: the process's exit status

  // The framework's message boxes (AfxMessageBox): owner the main window, caption m_pszAppName;
  // MB_OK and MB_OKCANCEL without an icon get the exclamation icon.
  virtual int DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT nIDPrompt);
  void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

  // Three-dimensional controls for Windows versions before 4.0; nothing to do here.
  BOOL Enable3dControlsStatic() { return TRUE; }
  BOOL Enable3dControls() { return TRUE; }
  // An icon of the program's compiled resources (rc::RegisteredModules), or null.
  HICON LoadIcon(UINT nIDResource) const;
  HICON LoadIcon(LPCSTR lpszResourceName) const;

  // The framework's entry sets the names from the executable (argv[0] or GetModuleFileNameA).
  void SetNamesFromModule();
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// TRUE when the application's message map handles ID_HELP: sheets and pages then have a Help
// button.
BOOL AfxHelpEnabled();

// A message box of the framework: the application's DoMessageBox (caption the application's name).
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// A string of the program's string table as the text; a missing string gives an empty text.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// "%1", "%2" in a format replaced by the given texts.
void AfxFormatString1(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1);
void AfxFormatString2(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1, LPCSTR lpsz2);

// The framework's entry: creates the Qt application, sets up the application object, runs
// InitInstance, runs the message loop only when it returned TRUE, then ExitInstance; returns the
// exit status. The library framework_main has main() call it.
int AfxWinMain(int argc, char** argv);

// Has SIGTERM, SIGINT and SIGHUP reach the program as one call of pfnHandler on the
// user-interface thread, from its event loop (a modal loop's included), instead of ending it: the
// handler can close the program's windows the way the user would, so that everything is saved
// and closed. A second of these signals, while the first is handled or after, ends the program at
// once, as the signal itself would have. Call it on the user-interface thread, once the Qt
// application exists (InitInstance or later); later calls replace the handler.
void AfxHandleTerminationSignals(void (*pfnHandler)());
