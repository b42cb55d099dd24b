// The Win32 backend's own state: what a CWnd keeps beside its HWND (the window procedure it
// replaced, the wrappers of its controls, the exchange lock), the map from handles to objects,
// the attaching of objects to windows, the dispatch from the real window procedure, and the
// user-interface thread's identity.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/windows/afxwin.h"
#include "framework/windows/private/data_exchange.h"
#include "framework/windows/private/hooks.h"

struct CWndState {
  WNDPROC oldProc = nullptr;  // the procedure replaced when the window was attached
  std::mutex childrenLock;    // GetDlgItem may be called from any thread
  std::map<int, std::unique_ptr<CWnd>> children;
  int lockNotify = 0;          // > 0 while UpdateData runs
  bool modal = false;          // a DoModal runs the window
  HWND hModalShown = nullptr;  // that window, once it has been shown
};

// Access to CWnd's protected members for the backend's own code.
class CWndAccess {
 public:
  static CWndState& State(CWnd* w) { return *w->m_pState; }
  static LRESULT WindowProc(CWnd* w, UINT m, WPARAM wp, LPARAM lp) {
    return w->WindowProc(m, wp, lp);
  }
  static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
  static UINT TemplateId(const CDialog* d) { return d->m_nIDTemplate; }
};

namespace fw32 {

// The object attached to a window, or null.
CWnd* Lookup(HWND h);
// Makes wnd the object of h and has h's messages go through the framework's window procedure
// first (the window's own procedure becomes the default processing).
void Attach(CWnd* wnd, HWND h);
// Makes wnd the object of h without taking over its messages (controls, windows of others).
void Wrap(CWnd* wnd, HWND h);
// Forgets the window of wnd (after WM_NCDESTROY, or when the object goes first).
void Detach(CWnd* wnd);

// Sends a message to an attached object's WindowProc as the window procedure does: a framework
// exception out of a handler is reported and the program goes on.
LRESULT Dispatch(CWnd* wnd, UINT msg, WPARAM wp, LPARAM lp);
// The message that wnd is handling now on this thread (for Default), or false.
bool CurrentMessage(const CWnd* wnd, UINT* msg, WPARAM* wp, LPARAM* lp);

// The windows the calling thread creates next, while a CreationHook exists, are attached to
// the object it names, the first one only.
class CreationHook {
 public:
  explicit CreationHook(CWnd* wnd);
  ~CreationHook();
  CreationHook(const CreationHook&) = delete;
  CreationHook& operator=(const CreationHook&) = delete;

 private:
  HHOOK m_hHook;
  CWnd* m_pPrevious;
};

// Reports an exception that a handler let through: a box with its text and a stop icon.
void ReportException(CException& e);
// Thrown by CDataExchange::Fail (the backends' shared data exchange), caught by UpdateData.
using fw::DataExchangeFailure;

// The modal windows: a modal dialog or sheet that has finished its WM_INITDIALOG is shown (the
// test hook is told) and is the innermost one until its run ends.
void ModalShown(CWnd* wnd);
void ModalEnded(CWnd* wnd);
HWND CurrentModalWindow();

// A resource from the test hook (fw::g_resourceHook), false when there is none.
bool HookedResource(fw::ResourceKind kind, UINT id, std::string* pData);
// WinHelpA, unless the test hook takes the call.
BOOL WinHelp(HWND hWnd, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);

// The thread that runs AfxWinMain (the first to ask, when none has).
bool OnUiThread();
void SetUiThread();

}  // namespace fw32
