// Tests' knobs of the platform stand-in, over the seams of platform/seams.h. Linked only into
// test binaries (library platform_testing).
#pragma once

namespace test_support {

// How long DeviceIoControl waits for an answer, in milliseconds (normally 5000), so that a test
// can try a silent driver without waiting 5 seconds. 0 restores the normal limit.
void SetDeviceAnswerTimeout(unsigned milliseconds);

}  // namespace test_support
