// The user-interface thread and the window calls of other threads: a call is queued, the UI thread
// is woken through Qt's event loop, and the caller waits until the UI thread has carried it out.
// The UI thread's own waits (AfxWaitForThread, AfxWaitForSingleObject) serve the queue as well.
// A call costs one wake-up of the UI thread (none when one is already on its way) and one of the
// caller, on its own slot, so that finishing one caller's call never wakes another.
//
// A worker's step makes its calls in a burst, well apart from the next step's. The repaints the
// calls ask for are held (paintpace.cpp) until the burst is over, which the UI thread takes to be
// when it has carried out as many calls as the last burst had: the window is then painted at once,
// instead of at the end of the hold, which would wake the UI thread once more.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>
#include <vector>

#include "framework/windows/private/uithread.h"
#include "framework/windows/private/waits.h"
#include "framework/windows/private/window.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

thread_local int t_servingOtherThread = 0;

// The longest gap between two calls of one burst: far below the pace of a worker's steps, far
// above the time a step takes between its calls.
constexpr Clock::duration kBurstGap = std::chrono::milliseconds(3);

// The UI thread's view of the calls' bursts (touched on the UI thread only).
struct Bursts {
  Clock::time_point lastDone{};  // when the last call was carried out
  int count = 0;                 // calls of the current burst so far
  int expected = 0;              // calls the previous burst had
};
Bursts& BurstsOfCalls() {
  static Bursts bursts;
  return bursts;
}

// Every slot ever made, so that none is freed; and those whose thread has ended, for reuse.
std::vector<std::unique_ptr<PendingCall>>& AllSlots() {
  static auto* list = new std::vector<std::unique_ptr<PendingCall>>;
  return *list;
}
std::vector<PendingCall*>& FreeSlots() {
  static auto* list = new std::vector<PendingCall*>;
  return *list;
}

// The calling thread's slot, handed back when the thread ends.
struct SlotOfThread {
  PendingCall* slot = nullptr;
  ~SlotOfThread() {
    if (slot == nullptr) return;
    std::lock_guard lock(Waits().m);
    FreeSlots().push_back(slot);
  }
};
thread_local SlotOfThread t_slot;

// The caller sleeps in the kernel until the UI thread marks its call done: no spinning, no
// yielding, one wake-up.
void WaitUntilDone(PendingCall* call) {
  while (call->done.load(std::memory_order_acquire) == 0)
    syscall(SYS_futex, reinterpret_cast<int*>(&call->done), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr,
            0);
}

void MarkDone(PendingCall* call) {
  call->done.store(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<int*>(&call->done), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
          0);
}

// Called with Waits().m held.
PendingCall* SlotLocked() {
  if (t_slot.slot == nullptr) {
    auto& free = FreeSlots();
    if (!free.empty()) {
      t_slot.slot = free.back();
      free.pop_back();
    } else {
      AllSlots().push_back(std::make_unique<PendingCall>());
      t_slot.slot = AllSlots().back().get();
    }
  }
  return t_slot.slot;
}

}  // namespace

WaitState& Waits() {
  static WaitState* state = new WaitState;  // never destroyed: workers may outlive statics
  return *state;
}

bool IsUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

bool CallFromOtherThread() {
  return t_servingOtherThread > 0;
}

void DrainCalls() {
  WaitState& w = Waits();
  Bursts& bursts = BurstsOfCalls();
  for (;;) {
    PendingCall* call;
    {
      std::lock_guard lock(w.m);
      if (w.calls.empty()) return;
      call = w.calls.front();
      w.calls.pop_front();
    }
    // A call queued long after the last one was done begins a new burst.
    if (call->queuedAt - bursts.lastDone > kBurstGap) {
      bursts.expected = bursts.count;
      bursts.count = 0;
    }
    ++bursts.count;
    ++t_servingOtherThread;
    try {
      (*call->fn)();
    } catch (...) {
      // A call from another thread has nobody to report to here; it simply ends.
    }
    --t_servingOtherThread;
    // The repaint is held for the rest of the burst, and painted once the burst is over.
    const bool last = bursts.count == bursts.expected;
    if (!last) HoldRepaintsOfCalls();
    // The slot outlives its caller, so waking it after the caller may have gone on is safe.
    MarkDone(call);
    bursts.lastDone = Clock::now();
    if (last) ReleaseHeldRepaints();
  }
}

void CallOnUi(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  WaitState& w = Waits();
  PendingCall* call;
  bool post, wakeWaiting;
  {
    std::lock_guard lock(w.m);
    call = SlotLocked();
    call->fn = &fn;
    call->done.store(0, std::memory_order_relaxed);
    call->queuedAt = Clock::now();
    w.calls.push_back(call);
    post = !w.drainPosted;
    w.drainPosted = true;
    wakeWaiting = w.uiWaiting > 0;
  }
  if (wakeWaiting) w.cv.notify_all();
  if (post) {
    QMetaObject::invokeMethod(
        app,
        [] {
          {
            std::lock_guard lock(Waits().m);
            Waits().drainPosted = false;
          }
          DrainCalls();
        },
        Qt::QueuedConnection);
  }
  WaitUntilDone(call);
}

}  // namespace fw

void AfxServeWindowCalls() {
  if (fw::IsUiThread()) fw::DrainCalls();
}
