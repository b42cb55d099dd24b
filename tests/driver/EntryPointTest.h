// The fixture of the entry-point tests: a scripted device for each test, the platform's default
// system (Windows NT), and the entry points' shared handle not open at the start and the end.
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
  std::optional<test_support::ScriptedDevice> device_{std::in_place};
};

}  // namespace driver_test
