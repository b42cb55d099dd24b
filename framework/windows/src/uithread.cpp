// The user-interface thread and the window calls of other threads: a call is queued, the UI thread
// is woken through Qt's event loop, and the caller waits until the UI thread has carried it out.
// The UI thread's own waits (AfxWaitForThread, AfxWaitForSingleObject) serve the queue as well.
#include <QCoreApplication>
#include <QThread>

#include "framework/windows/src/internal.h"
#include "framework/windows/src/waits.h"

namespace fw {
namespace {

thread_local int t_servingOtherThread = 0;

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
  for (;;) {
    PendingCall* call;
    {
      std::lock_guard lock(w.m);
      if (w.calls.empty()) return;
      call = w.calls.front();
      w.calls.pop_front();
    }
    ++t_servingOtherThread;
    try {
      (*call->fn)();
    } catch (...) {
      // A call from another thread has nobody to report to here; it simply ends.
    }
    --t_servingOtherThread;
    {
      std::lock_guard lock(w.m);
      call->done = true;
    }
    w.cv.notify_all();
  }
}

void CallOnUi(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  WaitState& w = Waits();
  PendingCall call{&fn};
  {
    std::lock_guard lock(w.m);
    w.calls.push_back(&call);
  }
  w.cv.notify_all();
  QMetaObject::invokeMethod(
      app, [] { DrainCalls(); }, Qt::QueuedConnection);
  std::unique_lock lock(w.m);
  w.cv.wait(lock, [&] { return call.done; });
}

}  // namespace fw

void AfxServeWindowCalls() {
  if (fw::IsUiThread()) fw::DrainCalls();
}
