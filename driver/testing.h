// Test hooks of the driver access library. The program never calls them, and neither libqrn nor
// the probix executable exports them; tests use them to watch the device being opened and to
// start again from a device that is not open.
#pragma once

#include "platform/win32.h"

namespace qrn::testing {

using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);

// Both openers call fn instead of CreateFileA from now on; nullptr restores CreateFileA. Set it
// while no other thread opens the device.
void SetCreateFile(CreateFileFn fn);

using CreateMutexFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);

// The opening of the device calls fn instead of CreateMutexA from now on; nullptr restores
// CreateMutexA. For trying a named mutex that cannot be created or waited for.
void SetCreateMutex(CreateMutexFn fn);

// The entry points' shared handle as it stands.
HANDLE DeviceHandle();

// Closes the entry points' shared handle, if open, and puts it back to INVALID_HANDLE_VALUE, so
// that the next call opens the device again. Only while no other thread calls an entry point.
void ResetDevice();

}  // namespace qrn::testing
