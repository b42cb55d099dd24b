// The dialog keyboard: the order of the controls, the focus, and the key filter that gives
// Tab, arrows, mnemonics, Enter and Esc their dialog meaning.
#pragma once

#include <vector>

#include "framework/windows/private/window.h"

namespace fw {

// The controls of a dialog (or of a sheet with its active page) in tab order.
std::vector<HWND> NavigationList(HWND top);
HWND NextTabItem(HWND top, HWND from, bool previous);
HWND NextGroupItem(HWND top, HWND from, bool previous);
void FocusControl(HWND h, bool selectEditText);
HWND FocusedControl(HWND top);
void InstallKeyFilter();

}  // namespace fw
