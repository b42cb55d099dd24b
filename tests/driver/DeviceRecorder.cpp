// The recorder behind DeviceRecorder: one process-wide list, as the hook is process-wide.
#include "tests/driver/DeviceRecorder.h"

namespace driver_test {
namespace {

std::mutex g_mutex;
std::vector<OpenCall> g_calls;

HANDLE WINAPI RecordingCreateFile(LPCSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE templateFile) {
  {
    // Held only while recording, so simultaneous opens do not wait for each other's CreateFileA.
    std::lock_guard lock(g_mutex);
    // The name is copied into a std::string, so it must not be null; the two pointer-like
    // arguments shrink to flags.
    g_calls.push_back(
        {name, access, share, security != nullptr, disposition, flags, templateFile != nullptr});
  }
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

}  // namespace

DeviceRecorder::DeviceRecorder() {
  {
    std::lock_guard lock(g_mutex);
    // Emptied before the hook goes in, so no open made through it is lost.
    g_calls.clear();
  }
  test_support::SetCreateFile(&RecordingCreateFile);
}

DeviceRecorder::~DeviceRecorder() {
  test_support::SetCreateFile(nullptr);
}

std::vector<OpenCall> DeviceRecorder::Calls() const {
  std::lock_guard lock(g_mutex);
  // The copy is complete before the lock is released.
  return g_calls;
}

}  // namespace driver_test
