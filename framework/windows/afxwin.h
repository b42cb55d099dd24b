// The window framework: run-time classes, message maps, windows, dialogs, data exchange, property
// sheets, threads, the application object and message boxes, with the file and time classes.
#pragma once

#include "framework/files/afxfile.h"
#include "framework/windows/app.h"
#include "framework/windows/cmdtarget.h"
#include "framework/windows/dialog.h"
#include "framework/windows/object.h"
#include "framework/windows/propsheet.h"
#include "framework/windows/winuser.h"
#include "framework/windows/wnd.h"
