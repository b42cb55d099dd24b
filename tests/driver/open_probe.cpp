// One random-number request of the entry points in a process of its own, with every open of the
// device recorded, for the cases that need a process whose system Wine reports as another
// (tests/driver/open_test.cpp). Writes "STATUS OUT CALLS", then one line per open:
// "ACCESS SHARE DISPOSITION FLAGS SECURITY TEMPLATE NAME".
#include <cstdio>

#include "driver/qrn.h"
#include "tests/driver/DeviceRecorder.h"

int main() {
  driver_test::DeviceRecorder recorder;
  QRN_U32 out = 1;
  QRN_U32 status = QrnGetRandomNumber(&out);
  std::vector<driver_test::OpenCall> calls = recorder.Calls();
  std::printf("%lu %lu %zu\n", static_cast<unsigned long>(status), static_cast<unsigned long>(out),
              calls.size());
  for (const driver_test::OpenCall& call : calls) {
    std::printf("%lu %lu %lu %lu %d %d %s\n", call.access, call.share, call.disposition, call.flags,
                call.security ? 1 : 0, call.templateFile ? 1 : 0, call.fileName.c_str());
  }
  return 0;
}
