// The moment at which the start-up log tests start the program (see StartupGlobals.cpp).
#pragma once

#include <ctime>

namespace startup_log {

// 4 March 1999, 09:05:00 UTC; the log shows it in local time.
inline constexpr std::time_t kStartTime = 920538300;

}  // namespace startup_log
