// The platform knobs: each sets one seam.
#include "tests/support/PlatformTesting.h"

#include "platform/channel/format.h"
#include "platform/seams.h"

namespace test_support {

void SetDeviceAnswerTimeout(unsigned milliseconds) {
  win32::seams::device_answer_timeout_ms =
      milliseconds == 0 ? channel::kAnswerTimeoutMs : milliseconds;
}

}  // namespace test_support
