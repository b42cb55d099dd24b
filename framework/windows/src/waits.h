// The one lock and wake-up that the user-interface thread waits on: window calls queued by other
// threads, and the registry of running CWinThread objects whose end a wait may be for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class CWinThread;

namespace fw {

struct PendingCall {
  const std::function<void()>* fn;
  bool done = false;
};

struct WaitState {
  std::mutex m;
  std::condition_variable cv;
  std::deque<PendingCall*> calls;
  // Running thread objects; the value says whether the creator has finished setting it up.
  std::unordered_map<CWinThread*, bool> threads;
};

}  // namespace fw
