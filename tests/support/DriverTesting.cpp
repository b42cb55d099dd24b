// The driver hooks: each sets one seam or reaches the entry points' shared handle.
#include "tests/support/DriverTesting.h"

#include "driver/EntryPoints.h"

namespace test_support {

void SetCreateFile(CreateFileFn fn) {
  qrn::seams::pfnCreateFile = fn;
}

void SetCreateMutex(CreateMutexFn fn) {
  qrn::seams::pfnCreateMutex = fn;
}

HANDLE DeviceHandle() {
  return g_hDevice.load();
}

void ResetDevice() {
  HANDLE hDevice = g_hDevice.exchange(INVALID_HANDLE_VALUE);
  if (hDevice != INVALID_HANDLE_VALUE && hDevice != nullptr) CloseHandle(hDevice);
}

}  // namespace test_support
