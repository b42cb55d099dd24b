// Threads: CreateThread over pthread_create(3); the thread's handle is signalled when it ends and
// then holds its exit code.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/src/sync.h"

namespace win32 {
namespace {

// Shared by a thread and its handle object. CreateThread fills in the start data before the thread
// exists; ThreadMain then reports the id, waits until it is not suspended, runs the routine and
// records the result. One condition variable serves the waits for the id, for resumption and for
// the end, so changes wake all waiters and each rechecks its own condition.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable cv;
  // Zero until the thread has reported its id, which is what CreateThread waits on.
  DWORD id = 0;
  DWORD exit_code = STILL_ACTIVE;
  bool done = false;
  DWORD suspend_count = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
};

class ThreadObject : public Object {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state) : state(std::move(state)) {}
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock lock(state->mutex);
    return WaitFor(state->cv, lock, milliseconds, [&] { return state->done; }) ? WAIT_OBJECT_0
                                                                               : WAIT_TIMEOUT;
  }
  std::shared_ptr<ThreadState> state;
};

void* ThreadMain(void* arg) {
  // The thread holds its own reference, so closing its handle early changes nothing.
  std::shared_ptr<ThreadState> state(std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg)));
  // Frees only the heap copy made by CreateThread; the state itself lives on through the local
  // reference.
  delete static_cast<std::shared_ptr<ThreadState>*>(arg);
  {
    std::unique_lock lock(state->mutex);
    state->id = GetCurrentThreadId();
    state->cv.notify_all();
    // The wait releases the mutex, so CreateThread can read the id even while the thread stays
    // suspended.
    state->cv.wait(lock, [&] { return state->suspend_count == 0; });
  }
  // Runs with the mutex free, so timed waits and exit-code queries work meanwhile.
  DWORD code = state->start(state->parameter);
  // As on Windows, mutexes the thread still owns are abandoned before its handle is signalled.
  AbandonOwnedMutexes();
  {
    std::lock_guard lock(state->mutex);
    // Set under the same lock as done, so whoever sees the thread ended also sees its final code.
    state->exit_code = code;
    state->done = true;
    state->cv.notify_all();
  }
  return nullptr;
}

}  // namespace
}  // namespace win32

using namespace win32;

DWORD WINAPI GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD WINAPI GetCurrentProcessId() {
  return static_cast<DWORD>(::getpid());
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  const char* test_switch = std::getenv("WIN32_CREATETHREAD");
  if (test_switch != nullptr && std::strcmp(test_switch, "fail") == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  state->start = lpStartAddress;
  state->parameter = lpParameter;
  state->suspend_count = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE handle = InsertHandle(std::make_shared<ThreadObject>(state));
  if (handle == nullptr) return nullptr;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nothing joins the thread; its end is reported through done instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize > 0) {
    // pthreads rejects sizes below its minimum, so a request for 1 byte becomes PTHREAD_STACK_MIN;
    // zero keeps the default size.
    pthread_attr_setstacksize(&attr, dwStackSize < static_cast<SIZE_T>(PTHREAD_STACK_MIN)
                                         ? static_cast<size_t>(PTHREAD_STACK_MIN)
                                         : dwStackSize);
  }
  // ThreadMain frees this copy once it runs; if pthread_create fails, it is deleted here.
  auto* arg = new std::shared_ptr<ThreadState>(state);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    CloseHandle(handle);
    // Set after CloseHandle, so the cleanup cannot replace the reported error.
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(rc));
    return nullptr;
  }
  // The id is the new thread's own, so wait until it has reported it.
  std::unique_lock lock(state->mutex);
  state->cv.wait(lock, [&] { return state->id != 0; });
  if (lpThreadId != nullptr) *lpThreadId = state->id;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard lock(thread->state->mutex);
  DWORD previous = thread->state->suspend_count;
  // A thread created suspended has count 1: the first call returns 1 and wakes it, a second
  // returns 0 and changes nothing. The test for zero keeps the unsigned count from wrapping.
  if (previous > 0 && --thread->state->suspend_count == 0) thread->state->cv.notify_all();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = LookupHandleAs<ThreadObject>(hThread);
  if (!thread) return Fail(ERROR_INVALID_HANDLE);
  if (lpExitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(thread->state->mutex);
  *lpExitCode = thread->state->exit_code;
  return TRUE;
}
