// Internal plumbing shared by the platform's implementation files: the handle table and its kernel
// objects, error translation and Windows path translation. Not part of the public interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace win32 {

// A kernel object behind one handle. Waitable objects override Wait.
class Object {
 public:
  virtual ~Object() = default;
  // WaitForSingleObject on this object; objects that cannot be waited on fail.
  virtual DWORD Wait(DWORD milliseconds);
  // The descriptor a child process receives when this handle is inheritable, or -1.
  virtual int InheritableDescriptor() const { return -1; }
  // Called by CloseHandle once the handle has left the table, while calls that looked it up
  // before may still be running on other threads: an object those calls could be blocked in
  // makes them return (calls through PinnedObject must return).
  virtual void Closed() {}
  bool inheritable = false;
};

// The process-wide handle table. Handles carry a generation, so a closed handle stays invalid even
// after its slot is reused.
HANDLE InsertHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Every object currently in the table (for handle inheritance).
std::vector<std::shared_ptr<Object>> SnapshotHandles();

// A handle's object for the length of one call, without taking a reference to it, so that many
// threads can call on one handle without writing the same memory. CloseHandle on the handle
// meanwhile calls the object's Closed() and then waits for the call to end, so only calls that
// Closed() makes return soon may use it. One at a time per thread.
class PinnedObject {
 public:
  explicit PinnedObject(HANDLE handle);
  ~PinnedObject();
  PinnedObject(const PinnedObject&) = delete;
  PinnedObject& operator=(const PinnedObject&) = delete;
  Object* get() const { return object_; }  // null when the handle is not open

 private:
  Object* object_ = nullptr;
  void* hazard_ = nullptr;
};

// GetLastError value for an errno value.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno and returns FALSE.
BOOL FailErrno();
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A Windows file name as a POSIX path: backslashes become slashes, components that do not exist
// as written are looked up without regard to case.
std::string PosixPath(const char* windows_name);
// The arguments CreateProcessA makes of a command line (the C runtime's splitting rules).
std::vector<std::string> SplitCommandLine(const char* command_line);
// Current directory, or empty when unknown.
std::string CurrentDirectory();
// Case-insensitive ASCII comparison.
bool EqualNoCase(const std::string& a, const std::string& b);

// Monotonic clock in milliseconds.
uint64_t MonotonicMs();

// Abandons the mutexes the calling thread still owns; run when a thread ends, before its handle is
// signalled.
void AbandonOwnedMutexes();

}  // namespace win32
