// The entry points' shared device handle and its one-time opening. Internal to the driver access
// library; callers use the four functions of qrn.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// A HANDLE that can be read without a lock, as one whole word. It holds the handle's bits, not
// the pointer: INVALID_HANDLE_VALUE is a cast, which no constant expression may contain, and the
// start value must be a constant so that it is in place before any global's constructor runs.
class DeviceHandleCell {
 public:
  // The bits of INVALID_HANDLE_VALUE: (HANDLE)(LONG_PTR)-1, every bit set.
  static constexpr uintptr_t kInvalidBits = static_cast<uintptr_t>(static_cast<LONG_PTR>(-1));

  HANDLE load() const { return reinterpret_cast<HANDLE>(bits_.load()); }
  void store(HANDLE handle) { bits_.store(reinterpret_cast<uintptr_t>(handle)); }
  HANDLE exchange(HANDLE handle) {
    return reinterpret_cast<HANDLE>(bits_.exchange(reinterpret_cast<uintptr_t>(handle)));
  }

 private:
  std::atomic<uintptr_t> bits_{kInvalidBits};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// The process's one handle of the device: INVALID_HANDLE_VALUE until an open succeeds, then that
// handle until the process ends, or null from the moment the device answered for another request
// (the handle closed, and nothing opened again). Written by EnsureDeviceOpen and, for that
// breaking answer, by the entry points. Constant-initialised (constinit at its definition).
extern DeviceHandleCell g_hDevice;

// Opens the device unless another thread has done so meanwhile; TRUE when g_hDevice is open
// afterwards.
BOOL EnsureDeviceOpen();
