// The log after the program has started, opened its sheet and been closed, byte for byte: with
// the driver absent (the start-up's two separator blocks, the absence, and the Product page's five
// failed reads) and present (the start-up lines only).
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "framework/windows/testing/testing.h"
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "tests/ui/ShellFixture.h"
#include "tests/ui/StartupLog.h"
#include "ui/app/MainApp.h"

namespace {

std::string Separator() {
  return "\r\n" + std::string(100, '*') + "\r\n\r\n";
}

std::string DateLine() {
  std::time_t t = startup_log::kStartTime;
  std::tm local{};
  localtime_r(&t, &local);
  char text[128];
  std::strftime(text, sizeof(text), "%B %d %Y, %I:%M %p", &local);
  return std::string(text) + " \r\n";
}

TEST(StartUpLog, IsExactlyTheStartUpAndTheProductPagesLines) {
  const std::string atStartUp = shell_test::ReadLog();
  test_support::InitFramework();
  test_support::MessageBoxRecorder boxes;
  test_support::WinHelpRecorder help;
  test_support::OnNextModal([](CWnd* w) { test_support::PressKey(w, VK_ESCAPE); });
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_TRUE(theDriverMonitor.m_bReady);

#if STARTUP_DRIVER_PRESENT
  const std::string expectedAtStartUp =
      Separator() + DateLine() + "Probix Initialization Completed\r\n";
  const std::string expectedFromSheet = "";
#else
  const std::string expectedAtStartUp = Separator() + DateLine() + Separator() +
                                        "Vantrel Security Driver not started\r\n"
                                        "Probix Initialization Completed\r\n";
  const std::string expectedFromSheet =
      "Failed to get Driver Major Version, Error code = 65535\r\n"
      "Failed to get Driver Minor Version, Error code = 65535\r\n"
      "Failed to get information on Number of RNGs supported, Error code = 65535\r\n"
      "Failed to get information on number of RNGs that failed FIPS test, Error code = 65535\r\n"
      "Failed to get information on RNG's enabled status, Error code = 65535\r\n";
#endif
  EXPECT_EQ(atStartUp, expectedAtStartUp);
  EXPECT_EQ(shell_test::ReadLog(), expectedAtStartUp + expectedFromSheet);
}

}  // namespace
