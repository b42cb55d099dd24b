// The global objects of the start-up log tests, in the program's order, after a fixed clock, a
// private working folder and the driver as the test binary wants it: served by a scripted device
// (STARTUP_DRIVER_PRESENT 1) or absent (an empty device folder).
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/files/testing/FixedClock.h"
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"
#include "tests/ui/StartupLog.h"
#include "ui/app/MainApp.h"

namespace {

struct StartUpWorld {
  StartUpWorld() {
#if STARTUP_DRIVER_PRESENT
    device = std::make_unique<test_support::ScriptedDevice>();
#else
    noDevice = test_support::MakeTempDirectory("probix-nodevice");
    ::setenv("QRNG_DEVICE_DIR", noDevice.c_str(), 1);
#endif
  }
  ~StartUpWorld() {
    if (!noDevice.empty()) test_support::RemoveTree(noDevice);
  }

  test_support::FixedClock clock{startup_log::kStartTime};
  test_support::TempWorkingDir workingDir;
  std::unique_ptr<test_support::ScriptedDevice> device;
  std::string noDevice;
};

StartUpWorld g_world;

}  // namespace

CMainApp theApp;
CLogFile theLogFile;
CDriverMonitor theDriverMonitor;
