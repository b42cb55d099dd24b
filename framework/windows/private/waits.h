// The one lock and wake-up that the user-interface thread waits on: window calls queued by other
// threads, and the registry of running CWinThread objects whose end a wait may be for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class CWinThread;

namespace fw {

// A window call on its way to the user-interface thread. Each calling thread has one, kept for
// the life of the program: the UI thread may still be waking the caller through it after the
// caller has gone on, so it must never be freed.
struct PendingCall {
  const std::function<void()>* fn = nullptr;
  std::atomic<int> done{0};  // 1 once the UI thread has carried fn out; a futex word
  std::chrono::steady_clock::time_point queuedAt{};  // when the caller queued it
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
};

struct WaitState {
  std::mutex m;
  std::condition_variable cv;
  std::deque<PendingCall*> calls;
  // A drain of the calls is queued on the Qt event loop and has not begun: a new call needs no
  // wake-up of its own.
  bool drainPosted = false;
  // The user-interface thread waits on cv (AfxWaitForThread), so a new call must wake it there.
  int uiWaiting = 0;
  // Running thread objects; the value says whether the creator has finished setting it up.
  std::unordered_map<CWinThread*, bool> threads;
};

// The one instance, never destroyed: workers may outlive the statics (uithread.cpp).
WaitState& Waits();

}  // namespace fw
