// A second process for the scripted driver's cases, ended by them from outside:
//   scripted_helper serve   attaches as the device's server, leaves every capability request
//                           unanswered, says "ready" on its standard output, and waits
//   scripted_helper ask     sends one capability request to \\.\QRNGDEV and waits for it
#include <cstdio>
#include <cstring>
#include <optional>

#include "driver/Protocol.h"
#include "platform/win32.h"
#include "tests/support/ScriptedDevice.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) {
    test_support::ScriptedDevice device;
    device.Script(IOCTL_QRN_GET_CAPABILITY, test_support::Silent());
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (argc == 2 && std::strcmp(argv[1], "ask") == 0) {
    HANDLE handle = CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 2;
    QRN_INDEX_REQUEST record{QRN_ERR_UNKNOWN, 1, 0};
    DWORD bytes = 0;
    return DeviceIoControl(handle, IOCTL_QRN_GET_CAPABILITY, &record, sizeof record, &record,
                           sizeof record, &bytes, nullptr)
               ? 0
               : 1;
  }
  std::fputs("usage: scripted_helper serve|ask\n", stderr);
  return 2;
}
