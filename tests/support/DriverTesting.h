// Tests' hooks of the driver access library, over the seams of driver/Seams.h: watching the
// device being opened, a named mutex that cannot be had, and starting again from a device that
// is not open. Linked only into test binaries (library driver_testing).
#pragma once

#include "driver/Seams.h"
#include "platform/win32.h"

namespace test_support {

using CreateFileFn = qrn::seams::CreateFileFn;
using CreateMutexFn = qrn::seams::CreateMutexFn;

// Both openers call fn instead of CreateFileA from now on; nullptr restores CreateFileA. Set it
// while no other thread opens the device.
void SetCreateFile(CreateFileFn fn);

// The opening of the device calls fn instead of CreateMutexA from now on; nullptr restores
// CreateMutexA. For trying a named mutex that cannot be created or waited for.
void SetCreateMutex(CreateMutexFn fn);

// The entry points' shared handle as it stands.
HANDLE DeviceHandle();

// Closes the entry points' shared handle, if open, and puts it back to INVALID_HANDLE_VALUE, so
// that the next call opens the device again. Only while no other thread calls an entry point.
void ResetDevice();

}  // namespace test_support
