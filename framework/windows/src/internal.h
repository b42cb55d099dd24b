// What the framework's window code shares internally: the window records behind HWND, the
// per-object state of CWnd, the user-interface thread and its queue of window calls from other
// threads, and access to CWnd's protected members for the framework's own code.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/rc/model.h"
#include "framework/windows/afxwin.h"

// The kinds of windows the framework makes.
enum class Kind { Window, Dialog, Page, Sheet, Button, Edit, Static, GroupBox, Icon, Tab, Other };

// The record behind a window handle. Lives from the window's creation until it is destroyed;
// touched only on the user-interface thread.
struct HWND__ {
  CWnd* wnd = nullptr;
  QPointer<QWidget> widget;
  Kind kind = Kind::Window;
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool destroying = false;
  HWND parent = nullptr;       // parent window; for a top-level window its owner (may be null)
  std::vector<HWND> children;  // creation order, which is the tab order
  std::string className;       // BUTTON, EDIT, STATIC, ... as in the template
  // Dialogs, pages and sheets.
  QFont font;
  int baseX = 0, baseY = 0;  // dialog base units
  int defId = IDOK;
  HICON bigIcon = nullptr, smallIcon = nullptr;
  const rc::Dialog* tmpl = nullptr;
};

struct HICON__ {
  QIcon icon;
  int id = 0;
  std::vector<unsigned char> bytes;  // the .ico it was made from
};

// The state of a CWnd object that outlives its window: the child objects made for template
// controls, which stay valid until the CWnd object is destroyed.
class QEventLoop;
class QTabBar;
struct CWndState {
  std::vector<std::unique_ptr<CWnd>> ownedChildren;
  int lockNotify = 0;  // > 0 while UpdateData runs
  // A modal run of the window (CDialog::DoModal, CPropertySheet::DoModal).
  QEventLoop* modalLoop = nullptr;
  bool modalEnded = false;
  INT_PTR modalResult = -1;
  bool focusFirst = false;  // WM_INITDIALOG asked for the focus on the first tab stop
};

// Access to CWnd's protected members for the framework's own code.
class CWndAccess {
 public:
  static CWndState& State(CWnd* w) { return *w->m_pState; }
  static LRESULT WindowProc(CWnd* w, UINT m, WPARAM wp, LPARAM lp) {
    return w->WindowProc(m, wp, lp);
  }
  static LRESULT DefWindowProc(CWnd* w, UINT m, WPARAM wp, LPARAM lp) {
    return w->DefWindowProc(m, wp, lp);
  }
  static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
  static BOOL DialogInit(CDialog* d) { return d->OnInitDialog(); }
  static void DialogOK(CDialog* d) { d->OnOK(); }
  static void DialogCancel(CDialog* d) { d->OnCancel(); }
  static BOOL SheetInit(CPropertySheet* s) { return s->OnInitDialog(); }
  static UINT TemplateId(const CDialog* d) { return d->m_nIDTemplate; }
  static auto& SheetOf(CPropertySheet* s) { return *s->m_pSheet; }
};

namespace fw {

// ---- User-interface thread ------------------------------------------------------------------
// TRUE on the Qt application's thread, and when there is no Qt application (no windows at all).
bool IsUiThread();
// Runs fn on the user-interface thread and waits for it; served by the event loop and by the UI
// thread's waits. Without a Qt application fn runs on the calling thread.
void CallOnUi(const std::function<void()>& fn);
// TRUE while the call being carried out came from another thread.
bool CallFromOtherThread();
template <class F>
auto OnUi(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (IsUiThread()) return f();
  if constexpr (std::is_void_v<R>) {
    CallOnUi(f);
  } else {
    R r{};
    CallOnUi([&] { r = f(); });
    return r;
  }
}
void DrainCalls();
// Holds the repaints that the calls just carried out asked for for a moment, so that the calls
// of one step of a worker are painted once (paintpace.cpp).
void HoldRepaintsOfCalls();
// The queue's lock and wake-up, shared with the thread registry of thread.cpp.
struct WaitState;
WaitState& Waits();

// ---- Windows ----------------------------------------------------------------------------------
bool IsLive(HWND h);
// A live window that a call may touch: not being destroyed, unless the call is the UI thread's own.
bool Usable(HWND h);
HWND FromWidget(const QWidget* w);  // the window of a widget or of its nearest framework ancestor
HWND NewWindow(CWnd* wnd, Kind kind, QWidget* widget, HWND parent, int id, DWORD style,
               DWORD exStyle);
void DestroyTree(HWND h);
HWND TopLevel(HWND h);
QWidget* Widget(HWND h);

// Sends a message through the window procedure, with the dispatch's exception handling; the
// message is the one Default() continues.
LRESULT Send(CWnd* wnd, UINT msg, WPARAM wp, LPARAM lp, bool* pThrew = nullptr);
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Tells a control's parent about a notification (WM_COMMAND with the control's ID and code).
void Notify(HWND ctl, UINT code);
// The message being handled now by wnd (for Default), or false.
bool CurrentMessage(const CWnd* wnd, UINT* msg, WPARAM* wp, LPARAM* lp);

// Reports a framework exception that a handler let through: a message box with its text and a stop
// icon.
void ReportException(CException& e);
// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure {};

// ---- Text
// ----------------------------------------------------------------------------------------
QString FromAnsi(LPCSTR s);
std::string ToAnsi(const QString& s);
void CopyOut(const std::string& s, LPSTR buf, int nMax, int* pCopied);

// ---- Fonts and templates --------------------------------------------------------------------
void InitQt();  // style, palette, the dialog font, the key filter; once, on the UI thread
QFont DialogFont(const std::string& face, int points);
void BaseUnits(const QFont& font, int* cx, int* cy);
int MulDiv(int a, int b, int c);
const rc::Dialog* FindDialogTemplate(int id);
const std::string* FindStringResource(unsigned id);
HICON IconFor(int id);
QIcon QIconOf(HICON h);

// Creates the controls of a template as children of h (owned by wnd's state).
void CreateControls(HWND h, const rc::Dialog& t);
// Creates a control window.
HWND CreateControl(HWND parent, const rc::Control& c, const QRect& px);
void SetControlText(HWND h, const QString& text);
QString ControlText(HWND h);
// Default processing of messages for each kind.
LRESULT ControlDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DialogDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
bool IsAutoRadio(HWND h);
bool IsPushButton(HWND h);
bool IsCheckable(HWND h);
void SetCheck(HWND h, int state);
int GetCheck(HWND h);
void ClickButton(HWND h);  // as the user's click
// Checks an auto radio button and clears the other auto radio buttons of its group.
void CheckInGroup(HWND h);

// ---- Keyboard ---------------------------------------------------------------------------------
// The controls of a dialog (or of a sheet with its active page) in tab order.
std::vector<HWND> NavigationList(HWND top);
HWND NextTabItem(HWND top, HWND from, bool previous);
HWND NextGroupItem(HWND top, HWND from, bool previous);
void FocusControl(HWND h, bool selectEditText);
HWND FocusedControl(HWND top);

// ---- Modal windows ----------------------------------------------------------------------------
struct ModalFrame;
void PushModal(HWND h);
void PopModal(HWND h);
HWND CurrentModalWindow();
// Tells the hook of hooks.h, if a test binary set one, that a modal window has just been shown.
void ModalShown(HWND h);
// Creates the window of a dialog template: a top-level window (Kind::Dialog) owned by owner, or a
// child window of owner (Kind::Page), with its font, size and controls.
HWND CreateDialogWindow(CWnd* wnd, const rc::Dialog& t, HWND owner, Kind kind);
// Runs the modal loop of a window that has been initialised; returns when the window ends.
void RunModal(HWND h);
void FocusFirst(HWND h);
// Destroys a window whose modal loop has ended, and frees its widgets at once.
void EndModalWindow(CWnd* wnd);
// The owner of the framework's message boxes: the innermost modal window, else the main window.
HWND MessageBoxOwner();

// ---- Sheets
// --------------------------------------------------------------------------------------
LRESULT SheetDefProc(CPropertySheet* sheet, UINT msg, WPARAM wp, LPARAM lp);
bool SheetSwitch(CPropertySheet* sheet, int index);
bool IsSheet(HWND h);
QTabBar* TabBarOf(HWND tab);
int TabHeaderHeight(HWND tab);
// Ends the modal run of a dialog or sheet with nResult.
void EndModal(CWnd* wnd, int nResult);
HWND SheetActivePage(HWND sheet);

// Called when a main window goes: clears m_pMainWnd and ends the application's message loop.
void MainWindowGone(CWnd* wnd);

}  // namespace fw
