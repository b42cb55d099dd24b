// The calling thread's last error (GetLastError / SetLastError).
#include "platform/win32.h"

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return t_last_error; }

void WINAPI SetLastError(DWORD dwError) { t_last_error = dwError; }
