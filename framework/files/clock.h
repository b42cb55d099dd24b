// The clock behind CTime::GetCurrentTime. The program leaves it null, which means the system
// clock; a test binary may point it at a fixed clock of its own (test_support::FixedClock in the
// tests-only library framework_files_testing). Read on every call, from any thread.
#pragma once

#include <atomic>
#include <ctime>

namespace fw {

using CurrentTimeSource = std::time_t (*)();
extern constinit std::atomic<CurrentTimeSource> g_currentTimeSource;

}  // namespace fw
