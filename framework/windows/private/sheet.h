// The internals of property sheets that the rest of the framework reaches.
#pragma once

#include "framework/windows/private/window.h"

namespace fw {

LRESULT SheetDefProc(CPropertySheet* sheet, UINT msg, WPARAM wp, LPARAM lp);
bool SheetSwitch(CPropertySheet* sheet, int index);
bool IsSheet(HWND h);
HWND SheetActivePage(HWND sheet);

}  // namespace fw
