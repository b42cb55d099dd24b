// The seams of the platform stand-in: settings that programs leave alone and that the tests'
// own library (platform_testing) changes, so that tests can try slow paths without waiting for
// them in real time. Nothing else of the tests' machinery is part of the platform.
#pragma once

#include <atomic>

namespace win32::seams {

// How long DeviceIoControl waits for an answer, in milliseconds: the channel's 5 seconds unless
// a test has made it shorter. Read at every request.
extern std::atomic<unsigned> device_answer_timeout_ms;

}  // namespace win32::seams
