// Modal windows: the stack of those running, the owner of the framework's boxes, and the modal
// run of dialogs and sheets with the dialogs' default processing.
#pragma once

#include "framework/rc/model.h"
#include "framework/windows/private/window.h"

namespace fw {

// The stack of modal windows (modal.cpp).
void PushModal(HWND h);
void PopModal(HWND h);
HWND CurrentModalWindow();
// Tells the hook of hooks.h, if a test binary set one, that a modal window has just been shown.
void ModalShown(HWND h);
// The owner of the framework's message boxes: the innermost modal window, else the main window.
HWND MessageBoxOwner();

// Dialogs (dialog.cpp). Creates the window of a dialog template: a top-level window
// (Kind::Dialog) owned by owner, or a child window of owner (Kind::Page), with its font, size and
// controls.
HWND CreateDialogWindow(CWnd* wnd, const rc::Dialog& t, HWND owner, Kind kind);
// Runs the modal loop of a window that has been initialised; returns when the window ends.
void RunModal(HWND h);
void FocusFirst(HWND h);
// Destroys a window whose modal loop has ended, and frees its widgets at once.
void EndModalWindow(CWnd* wnd);
// Ends the modal run of a dialog or sheet with nResult.
void EndModal(CWnd* wnd, int nResult);
// Default processing of the messages sent to a dialog or page.
LRESULT DialogDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace fw
