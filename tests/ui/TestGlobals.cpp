// The program's three global objects for the shell's and the viewer's test binaries, built in the
// program's order. Before them come a private working folder, where the log is written, and an
// empty device folder, so that the driver is absent unless a test serves a scripted device, and
// nothing depends on a daemon that may be running on the machine.
#include <cstdlib>
#include <string>

#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "tests/support/TempWorkingDir.h"
#include "ui/app/MainApp.h"

namespace {

struct TestProcess {
  TestProcess() : noDevice(test_support::MakeTempDirectory("probix-nodevice")) {
    ::setenv("QRNG_DEVICE_DIR", noDevice.c_str(), 1);
  }
  ~TestProcess() { test_support::RemoveTree(noDevice); }

  test_support::TempWorkingDir workingDir;
  std::string noDevice;
};

TestProcess g_testProcess;

}  // namespace

CMainApp theApp;
CLogFile theLogFile;
CDriverMonitor theDriverMonitor;
