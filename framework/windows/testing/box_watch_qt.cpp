// The Qt backend's message boxes reach the recorders through the framework's hook for MessageBoxA,
// from any thread; the help viewer is the one the framework started.
#include "framework/windows/private/hooks.h"
#include "framework/windows/testing/box_watch.h"

namespace {

bool CaptureMessageBox(HWND owner, LPCSTR text, const std::string& caption, UINT type,
                       int* pAnswer) {
  return test_support::RecordMessageBox({owner, text != nullptr ? text : "", caption, type},
                                        pAnswer);
}

}  // namespace

namespace test_support {

void WatchMessageBoxes(bool on) {
  if (on) fw::g_messageBoxHook.store(&CaptureMessageBox);
}

HANDLE HelpViewerProcess() {
  return fw::StartedHelpViewer();
}

}  // namespace test_support
