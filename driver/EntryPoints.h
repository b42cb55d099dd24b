// The entry points' shared device handle and its one-time opening. Internal to the driver access
// library; callers use the four functions of qrn.h.
#pragma once

#include <atomic>

#include "platform/win32.h"

// The process's one handle of the device: INVALID_HANDLE_VALUE until an open succeeds, then open
// until the process ends. Read without a lock as one whole word; written only by EnsureDeviceOpen.
extern std::atomic<HANDLE> g_hDevice;
static_assert(std::atomic<HANDLE>::is_always_lock_free);

// Opens the device unless another thread has done so meanwhile; TRUE when g_hDevice is open
// afterwards.
BOOL EnsureDeviceOpen();
