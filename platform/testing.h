// Test-only knobs and views of the platform stand-in. Programs never call these; tests use them to
// try slow paths without waiting for them in real time, and to check rules in isolation.
#pragma once

#include <string>
#include <vector>

namespace win32::testing {

// How long DeviceIoControl waits for an answer, in milliseconds (normally 5000). 0 restores the
// normal limit.
void SetDeviceAnswerTimeout(unsigned milliseconds);

// The arguments CreateProcessA makes of a command line (the C runtime's splitting rules).
std::vector<std::string> SplitCommandLine(const char* command_line);

}  // namespace win32::testing
