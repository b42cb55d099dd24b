// Test-only knobs of the platform stand-in. Programs never call these; tests use them to try
// slow paths without waiting for them in real time.
#pragma once

namespace win32::testing {

// How long DeviceIoControl waits for an answer, in milliseconds (normally 5000). 0 restores the
// normal limit.
void SetDeviceAnswerTimeout(unsigned milliseconds);

}  // namespace win32::testing
