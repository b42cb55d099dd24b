// Test hooks of the window framework: a framework start for test binaries (offscreen), recorders
// that take the place of message boxes and of the help engine, a way to drive modal dialogs and
// sheets from a test (a callback that runs once the window is shown, inside its modal loop), and
// the user's clicks and keys. Library framework_testing, linked only into test binaries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/windows/afxwin.h"

namespace test_support {

// Creates the Qt application when there is none (Qt's offscreen platform unless QT_QPA_PLATFORM
// says otherwise), loads the dialog font, and sets up the application object's names as the
// entry does, without InitInstance. Safe to call more than once.
void InitFramework();

// Handles the events that are due (paints, posted messages, cross-thread window calls).
void ProcessEvents();

// ---- Message boxes ---------------------------------------------------------------------------
struct MessageBoxCall {
  HWND owner;  // as passed to MessageBoxA (null: no owner)
  std::string text;
  std::string caption;  // as shown ("Error" for a null caption)
  UINT style;           // MB_ type, icon and flags as passed
};

// While one exists, message boxes are recorded and answered instead of shown, from any thread.
// The answer is the handler's result when there is one, else the box's first button (IDOK for
// MB_OK and MB_OKCANCEL, IDYES, IDABORT, IDRETRY).
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<MessageBoxCall> Calls() const;
  size_t Count() const;
  void Clear();
  // Runs on the thread that shows the box (the UI thread), while the box would be up.
  void SetHandler(std::function<int(const MessageBoxCall&)> handler);

  struct Impl;  // the library's own

 private:
  Impl* m_p;
};

// ---- Help engine -----------------------------------------------------------------------------
struct WinHelpCall {
  HWND hwnd;
  std::string file;  // as passed (null: empty)
  UINT command;
  ULONG_PTR data;
};

// While one exists, WinHelpA calls are recorded and answered TRUE without starting a viewer,
// unless SetPassThrough(true): then they are recorded and carried out.
class WinHelpRecorder {
 public:
  WinHelpRecorder();
  ~WinHelpRecorder();
  WinHelpRecorder(const WinHelpRecorder&) = delete;
  WinHelpRecorder& operator=(const WinHelpRecorder&) = delete;

  std::vector<WinHelpCall> Calls() const;
  void Clear();
  void SetPassThrough(bool bPassThrough);

  struct Impl;  // the library's own

 private:
  Impl* m_p;
};

// The process of the help viewer that WinHelpA started last and has not ended (null if none).
HANDLE HelpViewerProcess();

// ---- Modal windows ---------------------------------------------------------------------------
// Queues fn to run once the next modal dialog or sheet is shown, inside its modal loop, with the
// window (the CDialog or CPropertySheet). Callbacks run in the order queued, one per modal window.
// fn usually ends the window (Click on a button, PressKey VK_ESCAPE, Close); if the window is
// still open afterwards it stays open for the user.
void OnNextModal(std::function<void(CWnd*)> fn);
// Drops callbacks that no modal window has taken.
void ClearModalCallbacks();
// The modal window shown now (innermost), or null.
CWnd* CurrentModal();

// ---- The user's input ------------------------------------------------------------------------
// A mouse click on control nID of pWnd's window (for a sheet: its own buttons, then the active
// page's controls): push buttons, check boxes and radio buttons do what a click does, with their
// notifications. FALSE when there is no such control or it is disabled or hidden.
bool Click(CWnd* pWnd, int nID);
// A key pressed and released where the focus of pWnd's top-level window is (pWnd itself when it has
// no focus child). vk is a VK_ code or an upper-case letter or digit; modifiers MOD_SHIFT,
// MOD_CONTROL, MOD_ALT.
void PressKey(CWnd* pWnd, UINT vk, UINT modifiers = 0);
// Types the characters into the focus (as key presses, one at a time; '\b' is Backspace).
void TypeText(CWnd* pWnd, const char* text);
// Puts the focus on control nID (as a click would, without clicking).
bool Focus(CWnd* pWnd, int nID);
// The control ID of the focus in pWnd's top-level window, 0 when none or the window itself.
int FocusedID(CWnd* pWnd);
// The window that has the focus in pWnd's top-level window, or null.
CWnd* FocusedWindow(CWnd* pWnd);
// A click on a tab of the sheet (the current page must give up its place first).
bool ClickTab(CPropertySheet* pSheet, int nPage);
// The close box of pWnd's top-level window.
void CloseBox(CWnd* pWnd);

// ---- Looking at windows ----------------------------------------------------------------------
// Saves what the window shows (with its children) as a PNG file; FALSE when it cannot.
bool SavePng(CWnd* pWnd, const std::string& path);
bool SavePng(HWND hWnd, const std::string& path);
// The family and pixel size of a window's font, e.g. "Liberation Sans" 11.
std::string FontFamily(CWnd* pWnd);
int FontPixelSize(CWnd* pWnd);
// The dialog base units of a dialog's font (cx: average width of A-Z a-z, cy: height).
SIZE DialogBaseUnits(CWnd* pWnd);
// The window's text as shown (without mnemonic processing).
std::string Text(CWnd* pWnd);
// The tab labels of a sheet, left to right.
std::vector<std::string> TabLabels(CPropertySheet* pSheet);
// The window's kind as created from the template: "BUTTON", "EDIT", "STATIC", "TAB", "DIALOG",
// "SHEET", "ICON", "GROUPBOX".
std::string Kind(CWnd* pWnd);
// Whether an edit has all its text selected.
bool AllTextSelected(CWnd* pWnd);

}  // namespace test_support
