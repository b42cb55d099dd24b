// Internal: waitable objects shared by the synchronisation, thread and process calls.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/src/internal.h"

namespace win32 {

// Waits on cv until ready() holds or the time-out passes; false on time-out. INFINITE waits for
// good. Never spins: the thread sleeps on the condition variable.
template <class Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
             Ready ready) {
  if (milliseconds == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  return cv.wait_until(lock, deadline, ready);
}

}  // namespace win32
