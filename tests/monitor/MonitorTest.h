// The fixture of the driver monitor's tests: a fresh working directory with its own log, a fixed
// clock at 09:05 on 4 March 1999 (UTC), the platform's default system, a scripted device, and the
// entry points' shared handle not open. The log's new bytes are read as they reach the file.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "framework/files/testing/FixedClock.h"
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "tests/support/DriverTesting.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"

namespace monitor_test {

// What the log file holds for a text written by the program: every "\n" is CR LF.
using test_support::Crlf;

// The separator block and the date line at the fixed clock, as they reach the file.
std::string SeparatorBytes();
std::string DateLineBytes();

class TimeZoneUtc {
 public:
  TimeZoneUtc() : tz_("TZ", "UTC") { tzset(); }
  ~TimeZoneUtc() { tzset(); }

 private:
  test_support::ScopedEnv tz_;
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetDevice(); }
  void TearDown() override { test_support::ResetDevice(); }

  // A monitor on the fixture's log; the bytes it writes while being built are skipped unless
  // the test reads them with NewLogBytes() first.
  std::unique_ptr<CDriverMonitor> MakeMonitor(
      const QRN_ENTRY_POINTS& table = QrnExportedEntryPoints()) {
    return std::make_unique<CDriverMonitor>(log_, table);
  }

  // The bytes added to the log since the last call.
  std::string NewLogBytes() {
    log_.Flush();
    std::string all = dir_.ReadFile("Probix.log");
    std::string fresh = all.substr(std::min(read_, all.size()));
    read_ = all.size();
    return fresh;
  }

  test_support::TempWorkingDir dir_;
  TimeZoneUtc utc_;
  test_support::FixedClock clock_{920538300};  // 1999-03-04 09:05:00 UTC
  test_support::ScopedEnv system_{"WIN32_OS_VERSION", nullptr};
  // Without the scripted device there is no device at all, not one that a daemon elsewhere on
  // the machine serves at the default place (nothing can be made under /proc).
  test_support::ScopedEnv no_device_{"QRNG_DEVICE_DIR", "/proc/no-device-here/qrng"};
  std::optional<test_support::ScriptedDevice> device_{std::in_place};
  CLogFile log_;
  std::size_t read_ = 0;
};

}  // namespace monitor_test
