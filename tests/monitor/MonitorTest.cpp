// Helpers of the driver monitor's tests.
#include "tests/monitor/MonitorTest.h"

namespace monitor_test {

std::string SeparatorBytes() {
  return "\r\n" + std::string(100, '*') + "\r\n\r\n";
}

std::string DateLineBytes() {
  return "March 04 1999, 09:05 AM \r\n";
}

}  // namespace monitor_test
