// The place of the help file: Documents\Probix.hlp two folders above the executable's folder.
#pragma once

#include "platform/win32.h"

// Composes the help path for the executable at pszModulePath into pszHelpPath, which has room
// for _MAX_PATH characters. The executable's own name plays no part. Returns FALSE and leaves
// pszHelpPath empty when the parts do not fit their buffers; nothing is ever cut or overrun.
BOOL ComposeHelpFilePath(LPCSTR pszModulePath, LPSTR pszHelpPath);

// The same for the running executable (GetModuleFileNameA). FALSE, with an empty path, when the
// executable's path does not fit a MAX_PATH buffer.
BOOL ComposeOwnHelpFilePath(LPSTR pszHelpPath);
