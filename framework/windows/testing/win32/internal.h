// What the Win32 test support's files share: the backend's own view of windows and the hand-over
// of the resources of scripts compiled while a test runs.
#pragma once

#include <string>

#include "framework/windows/private/hooks.h"
#include "framework/windows/testing/testing.h"
#include "framework/windows/win32/src/internal.h"

namespace test_support::win32 {

// Has the backend find dialogs and icons in the registered modules first (resources.cpp).
void ServeRegisteredResources();

// The window of pWnd when it is still there, else null.
HWND HandleOf(CWnd* pWnd);
// The class name of a window, as the system keeps it.
std::string ClassOf(HWND h);
// A control nID of the window, of a sheet's current page, or of the window's top-level window.
HWND FindControl(HWND h, int nID);
// The current page of a sheet (null for any other window).
HWND CurrentPage(HWND hSheet);

}  // namespace test_support::win32
