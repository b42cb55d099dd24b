// The log viewer: "Log File" opens the log in Notepad from the Windows directory, and closing
// the sheet ends the Notepad that was launched last.
#pragma once

#include "framework/windows/afxwin.h"

// The Notepad launched last; all zero until the first launch succeeds. Only its process handle
// is used afterwards.
extern PROCESS_INFORMATION g_piViewer;

// The apply handling of the Product page: refuses while a run writes to the open log, otherwise
// hands the log to a new Notepad and reopens it for appending. Always FALSE, so the sheet stays
// open on its page.
BOOL LaunchLogViewer(CWnd* pOwner, BOOL bTestsRunning);

// The cancel handling that the three pages share: closes the help window and ends the Notepad
// launched last. The page runs its base class's cancel handling afterwards.
void EndLogViewer(CWnd* pPage);
