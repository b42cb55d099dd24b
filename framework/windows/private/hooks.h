// The window framework's one seam for test binaries: hook pointers, null in the program, that a
// tests-only library (framework_testing) sets to answer message boxes and help requests in place
// of the user and to learn when a modal window has been shown; and what such a library may read
// back. Each pointer may be read and set from any thread. On Windows the system shows the boxes
// (the library watches them through the system's own hooks), and the resources of scripts that a
// test compiles while it runs reach the backend through one more pointer.
#pragma once

#include <atomic>
#include <string>

#include "framework/windows/winuser.h"

namespace fw {

// Asked by MessageBoxA on the user-interface thread before it shows a box. TRUE: the box is not
// shown and MessageBoxA returns *pAnswer.
using MessageBoxHook = bool (*)(HWND owner, LPCSTR text, const std::string& caption, UINT type,
                                int* pAnswer);
// Asked by WinHelpA before it does anything. TRUE: the call is not carried out and answers TRUE.
using WinHelpHook = bool (*)(HWND hwnd, LPCSTR file, UINT command, ULONG_PTR data);
// Told on the user-interface thread when a modal dialog or sheet has been shown, just before its
// modal loop starts.
using ModalShownHook = void (*)(HWND h);

extern constinit std::atomic<WinHelpHook> g_winHelpHook;
extern constinit std::atomic<ModalShownHook> g_modalShownHook;

#ifdef _WIN32
// Asked by the Win32 backend for a resource before it looks in the executable: *pData becomes a
// dialog template as the system reads it (DLGTEMPLATE or DLGTEMPLATEEX with what follows), or an
// icon's image (BITMAPINFOHEADER, colours and masks). FALSE: the executable's own resource.
enum class ResourceKind { Dialog, Icon };
using ResourceHook = bool (*)(ResourceKind kind, UINT id, std::string* pData);
extern constinit std::atomic<ResourceHook> g_resourceHook;
#else
extern constinit std::atomic<MessageBoxHook> g_messageBoxHook;

// The process of the help viewer that WinHelpA started last and has not ended (null if none).
HANDLE StartedHelpViewer();
#endif

}  // namespace fw
