// The fixture of the entry-point tests: a scripted device for each test (and no other device
// once it is gone), the platform's default system (Windows NT), and the entry points' shared
// handle not open at the start and the end.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/DriverTesting.h"
#include "tests/support/ScriptedDevice.h"

namespace driver_test {

class EntryPointTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetDevice(); }
  void TearDown() override { test_support::ResetDevice(); }

  test_support::ScopedEnv system_{"WIN32_OS_VERSION", nullptr};
  // Without the scripted device there is no device at all, not one that a daemon elsewhere on
  // the machine serves at the default place (nothing can be made under /proc).
  test_support::ScopedEnv no_device_{"QRNG_DEVICE_DIR", "/proc/no-device-here/qrng"};
  std::optional<test_support::ScriptedDevice> device_{std::in_place};
};

}  // namespace driver_test
