// The monitor's construction, its presence check and the capability query.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/Protocol.h"
#include "tests/driver/DeviceRecorder.h"
#include "tests/monitor/MonitorTest.h"

namespace monitor_test {
namespace {

using test_support::Reply;
using test_support::ScopedEnv;

// A missing driver is logged after a second separator block but does not make the monitor unready,
// since readiness depends on the table only.
TEST_F(MonitorTest, ConstructionWithoutTheDriver) {
  // The device must be gone before the monitor is built, because the constructor itself makes the
  // presence check.
  device_.reset();
  auto monitor = MakeMonitor();
  EXPECT_EQ(NewLogBytes(), SeparatorBytes() + DateLineBytes() + SeparatorBytes() +
                               "Vantrel Security Driver not started\r\n"
                               "Probix Initialization Completed\r\n");
  EXPECT_TRUE(monitor->m_bReady);
}

TEST_F(MonitorTest, ConstructionWithTheDriver) {
  auto monitor = MakeMonitor();
  EXPECT_EQ(NewLogBytes(),
            SeparatorBytes() + DateLineBytes() + "Probix Initialization Completed\r\n");
  EXPECT_TRUE(monitor->m_bReady);
  EXPECT_EQ(device_->Connections(), 1u);  // the presence check, and no request
  EXPECT_EQ(device_->Requests(), 0u);
  EXPECT_EQ(device_->OpenConnections(), 0u);
  // The check opens and closes a handle of its own, so the handle shared by the entry points is
  // still unopened after construction.
  EXPECT_EQ(test_support::DeviceHandle(), INVALID_HANDLE_VALUE);

  QRN_ENTRY_POINTS exported = QrnExportedEntryPoints();
  EXPECT_EQ(monitor->m_pfnGetCapability, exported.pfnGetCapability);
  EXPECT_EQ(monitor->m_pfnGetStatistic, exported.pfnGetStatistic);
  EXPECT_EQ(monitor->m_pfnGetRandomNumber, exported.pfnGetRandomNumber);
  EXPECT_EQ(monitor->m_pfnTestRandomGenerator, exported.pfnTestRandomGenerator);
  // Construction asks the driver for no values, so these fields stay 0 until the operations fill
  // them.
  for (DWORD field :
       {monitor->m_nRngCount, monitor->m_nRngEnabled, monitor->m_nRngFipsFailed,
        monitor->m_dwMajorVersion, monitor->m_dwMinorVersion, monitor->m_nRandomNumberCalls,
        monitor->m_nTestCalls, monitor->m_dwLastRandom}) {
    EXPECT_EQ(field, 0u);
  }
}

// One missing pointer out of four is enough to make the monitor unready. The completion line is
// still logged, so that line does not tell whether the monitor can be used.
TEST_F(MonitorTest, AnIncompleteTableMakesTheMonitorNotReady) {
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    QRN_ENTRY_POINTS table = QrnExportedEntryPoints();
    switch (missing) {
      case 0:
        table.pfnGetCapability = nullptr;
        break;
      case 1:
        table.pfnGetStatistic = nullptr;
        break;
      case 2:
        table.pfnGetRandomNumber = nullptr;
        break;
      default:
        table.pfnTestRandomGenerator = nullptr;
    }
    auto monitor = MakeMonitor(table);
    // The four monitors append to the same log, and NewLogBytes() returns only what the latest one
    // added.
    EXPECT_EQ(NewLogBytes(), SeparatorBytes() + DateLineBytes() + SeparatorBytes() +
                                 "Failed to get 'Arch.Spec 1.0' Function Pointers\r\n"
                                 "Probix Initialization Completed\r\n");
    EXPECT_FALSE(monitor->m_bReady);
  }
}

// The driver entry comes before the table entry, each behind its own separator block, and the
// completion line follows once at the end.
TEST_F(MonitorTest, NoDriverAndAnIncompleteTableAreBothLogged) {
  device_.reset();
  auto monitor = MakeMonitor({nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(NewLogBytes(), SeparatorBytes() + DateLineBytes() + SeparatorBytes() +
                               "Vantrel Security Driver not started\r\n" + SeparatorBytes() +
                               "Failed to get 'Arch.Spec 1.0' Function Pointers\r\n"
                               "Probix Initialization Completed\r\n");
  EXPECT_FALSE(monitor->m_bReady);
}

TEST_F(MonitorTest, LogThatIsNotOpenChangesNothingElse) {
  // A directory in the log's place: the log cannot be opened.
  test_support::TempWorkingDir other;
  ASSERT_TRUE(std::filesystem::create_directory("Probix.log"));
  CLogFile closed;
  ASSERT_FALSE(closed.m_bOpen);
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, Reply(0, 5));
  CDriverMonitor monitor(closed, QrnExportedEntryPoints());
  EXPECT_TRUE(monitor.m_bReady);
  EXPECT_TRUE(monitor.GetRandomNumber());
  EXPECT_EQ(monitor.m_dwLastRandom, 5u);
  EXPECT_TRUE(monitor.QueryCapabilities());
}

// The expected open for one system version. Where opens is false no attempt is expected, and the
// remaining columns are only filler.
struct PresenceRow {
  const char* version;
  bool opens;
  const char* name;
  DWORD access, disposition, flags;
};

TEST_F(MonitorTest, PresenceCheckOpensWithItsOwnParametersAndClosesAtOnce) {
  auto monitor = MakeMonitor();
  NewLogBytes();
  const PresenceRow rows[] = {
      {"95", true, "\\\\.\\QRNGDEV.VXD", 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE},
      {"98", true, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
       FILE_ATTRIBUTE_NORMAL},
      {"nt", true, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
       FILE_ATTRIBUTE_NORMAL},
      {"me", false, "", 0, 0, 0},
      {"win32s", false, "", 0, 0, 0},
      {"fail", false, "", 0, 0, 0},
  };
  for (const PresenceRow& row : rows) {
#ifdef _WIN32
    // WIN32_OS_VERSION is the stand-in's switch: Windows tells its own version, an NT one.
    if (std::string(row.version) != "nt") continue;
#endif
    SCOPED_TRACE(row.version);
    device_->Reset();
    ScopedEnv system("WIN32_OS_VERSION", row.version);
    driver_test::DeviceRecorder recorder;
    EXPECT_EQ(monitor->CheckDriverLoaded(), row.opens ? TRUE : FALSE);
    auto calls = recorder.Calls();
    EXPECT_EQ(device_->OpenConnections(), 0u);
    EXPECT_EQ(test_support::DeviceHandle(), INVALID_HANDLE_VALUE);
    if (!row.opens) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(device_->Connections(), 0u);
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fileName, row.name);
    EXPECT_EQ(calls[0].access, row.access);
    EXPECT_EQ(calls[0].share, 0u);
    EXPECT_EQ(calls[0].disposition, row.disposition);
    EXPECT_EQ(calls[0].flags, row.flags);
    EXPECT_FALSE(calls[0].security);
    EXPECT_FALSE(calls[0].templateFile);
    EXPECT_EQ(device_->Connections(), 1u);
  }
  EXPECT_EQ(NewLogBytes(), "");  // the check itself logs nothing
}

#ifndef _WIN32
// (Linux only: the system is chosen with the stand-in's switch WIN32_OS_VERSION.)
TEST_F(MonitorTest, UnsupportedSystemAttemptsNoOpenAtStartUp) {
  ScopedEnv system("WIN32_OS_VERSION", "me");
  driver_test::DeviceRecorder recorder;
  auto monitor = MakeMonitor();
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(device_->Connections(), 0u);
  EXPECT_EQ(NewLogBytes(), SeparatorBytes() + DateLineBytes() + SeparatorBytes() +
                               "Vantrel Security Driver not started\r\n"
                               "Probix Initialization Completed\r\n");
  EXPECT_TRUE(monitor->m_bReady);
}
#endif

TEST_F(MonitorTest, PresenceCheckWithoutTheDriverLeavesNothingOpen) {
  auto monitor = MakeMonitor();
  // The device is stopped after construction, so the check has to notice a driver that was there a
  // moment ago.
  device_->Stop();
  EXPECT_FALSE(monitor->CheckDriverLoaded());
  EXPECT_EQ(test_support::DeviceHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(MonitorTest, PresenceCheckLeavesTheEntryPointsHandleAlone) {
  auto monitor = MakeMonitor();
  QRN_U32 value = 0;
  ASSERT_EQ(QrnGetRandomNumber(&value), QRN_SUCCESS);
  HANDLE shared = test_support::DeviceHandle();
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(monitor->CheckDriverLoaded());
  EXPECT_TRUE(monitor->CheckDriverLoaded());
  EXPECT_EQ(test_support::DeviceHandle(), shared);
  EXPECT_EQ(device_->OpenConnections(), 1u);  // the entry points' own, still open
  EXPECT_EQ(QrnGetRandomNumber(&value), QRN_SUCCESS);
}

TEST_F(MonitorTest, QueryCapabilitiesWithoutTheDriver) {
  device_.reset();
  auto monitor = MakeMonitor();
  NewLogBytes();
  EXPECT_TRUE(monitor->QueryCapabilities());
  EXPECT_EQ(NewLogBytes(),
            "Failed to get Driver Major Version, Error code = 65535\r\n"
            "Failed to get Driver Minor Version, Error code = 65535\r\n"
            "Failed to get information on Number of RNGs supported, Error code = 65535\r\n"
            "Failed to get information on number of RNGs that failed FIPS test, Error code = "
            "65535\r\n"
            "Failed to get information on RNG's enabled status, Error code = 65535\r\n");
  EXPECT_EQ(monitor->m_dwMajorVersion, 0u);
  EXPECT_EQ(monitor->m_dwMinorVersion, 0u);
  EXPECT_EQ(monitor->m_nRngCount, 0u);
  EXPECT_EQ(monitor->m_nRngFipsFailed, 0u);
  EXPECT_EQ(monitor->m_nRngEnabled, 0u);
}

TEST_F(MonitorTest, QueryCapabilitiesFillsEachFieldAndLogsOnlyFailures) {
  auto monitor = MakeMonitor();
  NewLogBytes();
  device_->Script(IOCTL_QRN_GET_CAPABILITY, 1, Reply(0, 0x00010000));
  device_->Script(IOCTL_QRN_GET_CAPABILITY, 2, Reply(0, 0x0001000D));
  device_->Script(IOCTL_QRN_GET_CAPABILITY, 3, Reply(4, 9));  // a failure in the middle
  device_->Script(IOCTL_QRN_GET_CAPABILITY, 4, Reply(0, 0));
  device_->Script(IOCTL_QRN_GET_CAPABILITY, 5, Reply(0, 1));
  monitor->m_nRngCount = 77;
  EXPECT_TRUE(monitor->QueryCapabilities());
  EXPECT_EQ(NewLogBytes(),
            "Failed to get information on Number of RNGs supported, Error code = 4\r\n");
  EXPECT_EQ(monitor->m_dwMajorVersion, 0x00010000u);
  EXPECT_EQ(monitor->m_dwMinorVersion, 0x0001000Du);
  EXPECT_EQ(monitor->m_nRngCount, 0u);
  EXPECT_EQ(monitor->m_nRngFipsFailed, 0u);
  EXPECT_EQ(monitor->m_nRngEnabled, 1u);
  auto received = device_->Received();
  ASSERT_EQ(received.size(), 5u);
  for (QRN_U32 i = 0; i < 5; ++i) EXPECT_EQ(received[i].Word(1), i + 1);  // in order 1 to 5
}

}  // namespace
}  // namespace monitor_test
