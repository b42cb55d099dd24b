// Watches the driver library open the device: every CreateFileA of either opener is recorded
// with its arguments and then carried out as usual.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/DriverTesting.h"

namespace driver_test {

struct OpenCall {
  std::string fileName;
  DWORD access;
  DWORD share;
  bool security;  // security attributes were passed
  DWORD disposition;
  DWORD flags;
  bool templateFile;  // a template handle was passed
};

// Installs the recorder for its lifetime.
class DeviceRecorder {
 public:
  DeviceRecorder();
  ~DeviceRecorder();
  DeviceRecorder(const DeviceRecorder&) = delete;
  DeviceRecorder& operator=(const DeviceRecorder&) = delete;

  std::vector<OpenCall> Calls() const;
  std::size_t Count() const { return Calls().size(); }
};

}  // namespace driver_test
