// The seams of the driver access library: two hook pointers that programs leave null and that the
// tests' own library (driver_testing) sets, to watch the device being opened and to try a named
// mutex that cannot be had. Nothing else of the tests' machinery is part of the library.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace qrn::seams {

using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);
using CreateMutexFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);

// When set, both openers call it instead of CreateFileA. Set only while no thread opens the
// device.
extern std::atomic<CreateFileFn> pfnCreateFile;

// When set, the opening of the device calls it instead of CreateMutexA.
extern std::atomic<CreateMutexFn> pfnCreateMutex;

}  // namespace qrn::seams
