// The logged operations: every status row of each operation's table with the bytes it leaves in
// the log, through scripted entry points; and the cases that matter through the real entry
// points and the scripted device.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "driver/Protocol.h"
#include "tests/monitor/MonitorTest.h"

namespace monitor_test {
namespace {

using test_support::Reply;

// Scripted entry points: each returns the status set here and, like the real ones, stores the
// value on success and 0 on failure.
struct FakeDriver {
  QRN_U32 capabilityStatus = 0, capabilityValue = 0;
  QRN_U32 statisticStatus[3] = {0, 0, 0}, statisticValue[3] = {0, 0, 0};
  QRN_U32 randomStatus = 0, randomValue = 0;
  QRN_U32 fipsStatus = 0;
  std::vector<QRN_U32> statisticIndices;
} g_fake;

QRN_U32 FakeGetCapability(QRN_U32, QRN_U32* out) {
  *out = g_fake.capabilityStatus == 0 ? g_fake.capabilityValue : 0;
  return g_fake.capabilityStatus;
}
QRN_U32 FakeGetStatistic(QRN_U32 index, QRN_U32* out) {
  g_fake.statisticIndices.push_back(index);
  QRN_U32 status = index <= 2 ? g_fake.statisticStatus[index] : QRN_ERR_INDEX;
  *out = status == 0 ? g_fake.statisticValue[index] : 0;
  return status;
}
QRN_U32 FakeGetRandomNumber(QRN_U32* out) {
  *out = g_fake.randomStatus == 0 ? g_fake.randomValue : 0;
  return g_fake.randomStatus;
}
QRN_U32 FakeTestRandomGenerator() {
  return g_fake.fipsStatus;
}

const QRN_ENTRY_POINTS kFakeTable = {FakeGetCapability, FakeGetStatistic, FakeGetRandomNumber,
                                     FakeTestRandomGenerator};

class OperationTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    g_fake = FakeDriver{};
    monitor_ = MakeMonitor(kFakeTable);
    NewLogBytes();
  }
  std::unique_ptr<CDriverMonitor> monitor_;
};

struct Row {
  QRN_U32 status;
  const char* text;  // as the program writes it, before WriteLine adds its line end
  BOOL result;
};

TEST_F(OperationTest, GetRandomNumberLogsEveryStatus) {
  const Row rows[] = {
      {0, "Generated random number: 3735928559", TRUE},
      {1,
       "Failed to get random number.\nPlease ensure that the application is running on the "
       "supported platform.\n",
       FALSE},
      {2,
       "Failed to get random number.\nThe service has been disabled.\n Please reboot your system "
       "and try running the application again.\nIn case of failure, report the problem to "
       "Customer support.\n",
       FALSE},
      {16,
       "Failed to get random number.\nRandom Number Generators failed to pass FIPS test.\nPlease "
       "reboot your system and try running the application again.\nIn case of repeated failure, "
       "report the problem to Customer support.\n",
       FALSE},
      {0xFFFF,
       "Failed to get random number.\nThe function failed for an UNKNOWN reason.\nPlease reboot "
       "your system and try running the application again.\nIn case of repeated failure, report "
       "the problem to Customer support.\n",
       FALSE},
      {3, "Failed to get Random Number, Error Code = 3\n", FALSE},
      {4, "Failed to get Random Number, Error Code = 4\n", FALSE},
      {0xFFFFFFFE, "Failed to get Random Number, Error Code = -2\n", FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    g_fake.randomStatus = row.status;
    g_fake.randomValue = 0xDEADBEEF;
    monitor_->m_dwLastRandom = 1;
    EXPECT_EQ(monitor_->GetRandomNumber(), row.result);
    EXPECT_EQ(NewLogBytes(), Crlf(row.text) + "\r\n");
    EXPECT_EQ(monitor_->m_dwLastRandom, row.result ? 0xDEADBEEF : 0u);
  }
}

TEST_F(OperationTest, TestRandomGeneratorLogsEveryStatus) {
  const Row rows[] = {
      {0, "FIPS Test: All tests Passed\n", TRUE},
      {1,
       "Failed to execute FIPS Test.\nPlease ensure that the application is running on the "
       "supported platform.\n",
       FALSE},
      {2,
       "Failed to execute FIPS Test.\nThe service has been disabled.\nPlease reboot your system "
       "and try running the application again.\nIn case of failure, report the problem to "
       "customer support.\n",
       FALSE},
      {16,
       "Failed to execute FIPS Test.\nRandom Number Generator failed to pass FIPS test.\nPlease "
       "reboot your system and try running the application again.\nIn case of repeated failure, "
       "report the problem to Customer support.\n",
       FALSE},
      {0xFFFF,
       "Failed to execute FIPS Test.\nThe function failed for an UNKNOWN reason.\nPlease reboot "
       "your system and try running the application again.\nIn case of repeated failure, report "
       "the problem to Customer support.\n",
       FALSE},
      {3, "Failed to execute FIPS Test. Error Code = 3", FALSE},  // no newline of its own
      {4, "Failed to execute FIPS Test. Error Code = 4", FALSE},
      {0x80000000, "Failed to execute FIPS Test. Error Code = -2147483648", FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    g_fake.fipsStatus = row.status;
    EXPECT_EQ(monitor_->TestRandomGenerator(), row.result);
    EXPECT_EQ(NewLogBytes(), Crlf(row.text) + "\r\n");
  }
}

TEST_F(OperationTest, QueryCapabilitiesLogsEveryFailedStatus) {
  const Row rows[] = {
      {0, "", TRUE},    {1, "1", TRUE},          {2, "2", TRUE}, {4, "4", TRUE},
      {16, "16", TRUE}, {0xFFFF, "65535", TRUE}, {3, "3", TRUE}, {0xFFFFFFFF, "-1", TRUE},
  };
  const char* messages[] = {
      "Failed to get Driver Major Version, Error code = ",
      "Failed to get Driver Minor Version, Error code = ",
      "Failed to get information on Number of RNGs supported, Error code = ",
      "Failed to get information on number of RNGs that failed FIPS test, Error code = ",
      "Failed to get information on RNG's enabled status, Error code = ",
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    g_fake.capabilityStatus = row.status;
    g_fake.capabilityValue = 42;
    EXPECT_TRUE(monitor_->QueryCapabilities());
    std::string expected;
    if (row.status != 0) {
      for (const char* message : messages) expected += std::string(message) + row.text + "\r\n";
    }
    EXPECT_EQ(NewLogBytes(), expected);
    DWORD value = row.status == 0 ? 42 : 0;
    EXPECT_EQ(monitor_->m_dwMajorVersion, value);
    EXPECT_EQ(monitor_->m_dwMinorVersion, value);
    EXPECT_EQ(monitor_->m_nRngCount, value);
    EXPECT_EQ(monitor_->m_nRngFipsFailed, value);
    EXPECT_EQ(monitor_->m_nRngEnabled, value);
  }
}

// The entry for one counter, as the program writes it, by the counter's status.
std::string CounterText(int counter, QRN_U32 status) {
  switch (status) {
    case 0:
      return "Function executed and the counters updated successfully.\n";
    case 4:
      return counter == 1 ? "Failed to update counters.\nThe supplied index "
                            "value(QRN_GETRANDOMNUMBER) is not supported by this "
                            "implementation.\n"
                          : "Failed to update counters.\nThe supplied index "
                            "value(QRN_TESTRANDOMGENERATOR) is not supported by this "
                            "implementation.\n";
    case 0xFFFF:
      return "Failed to update counters.\nThe function failed for an unspecified reason.\n";
    default:
      return "Failed to update counters, Error Code = " +
             std::to_string(static_cast<int32_t>(status)) + "\n";
  }
}

TEST_F(OperationTest, QueryStatisticsLogsEveryStatusOfEachCounter) {
  const QRN_U32 statuses[] = {0, 1, 2, 4, 16, 0xFFFF, 3, 0xFFFFFFF0};
  for (QRN_U32 first : statuses) {
    for (QRN_U32 second : statuses) {
      SCOPED_TRACE(testing::Message() << first << ", " << second);
      g_fake.statisticStatus[1] = first;
      g_fake.statisticStatus[2] = second;
      g_fake.statisticValue[1] = 1000;
      g_fake.statisticValue[2] = 10;
      g_fake.statisticIndices.clear();
      monitor_->m_nRandomNumberCalls = monitor_->m_nTestCalls = 5;
      EXPECT_EQ(monitor_->QueryStatistics(), first == 0 || second == 0 ? TRUE : FALSE);
      EXPECT_EQ(NewLogBytes(),
                Crlf(CounterText(1, first)) + "\r\n" + Crlf(CounterText(2, second)) + "\r\n");
      EXPECT_EQ(monitor_->m_nRandomNumberCalls, first == 0 ? 1000u : 0u);
      EXPECT_EQ(monitor_->m_nTestCalls, second == 0 ? 10u : 0u);
      EXPECT_EQ(g_fake.statisticIndices, (std::vector<QRN_U32>{1, 2}));
    }
  }
}

#ifndef _WIN32
// A log entry that cannot be written: the file error goes to the caller, and the driver's answer
// is still known, so that a number the driver served is never taken for a failure. (Linux only:
// it needs a file that refuses every write, /dev/full.)
TEST_F(OperationTest, AnswerIsKnownWhenItsEntryCannotBeWritten) {
  ASSERT_EQ(::symlink("/dev/full", dir_.File("full.log").c_str()), 0);
  CLogFile full(dir_.File("full.log").c_str());
  CDriverMonitor monitor(full, kFakeTable);
  struct Case {
    const char* name;
    BOOL (CDriverMonitor::*operation)();
    QRN_U32 status;
    BOOL answer;
  };
  const Case cases[] = {
      {"number served", &CDriverMonitor::GetRandomNumber, 0, TRUE},
      {"number refused", &CDriverMonitor::GetRandomNumber, 2, FALSE},
      {"test passed", &CDriverMonitor::TestRandomGenerator, 0, TRUE},
      {"test failed", &CDriverMonitor::TestRandomGenerator, 16, FALSE},
      {"counters read", &CDriverMonitor::QueryStatistics, 0, TRUE},
      {"counters not read", &CDriverMonitor::QueryStatistics, 4, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake.randomStatus = g_fake.fipsStatus = c.status;
    g_fake.statisticStatus[1] = g_fake.statisticStatus[2] = c.status;
    full.OpenLog(FALSE);
    ASSERT_TRUE(full.m_bOpen);
    full.WriteString(std::string(4095, 'x').c_str());  // one byte short of the stream's buffer
    monitor.m_bLastAnswer = !c.answer;
    EXPECT_THROW((monitor.*c.operation)(), CFileException);
    EXPECT_EQ(monitor.m_bLastAnswer, c.answer);
    full.Abort();
  }
}
#endif

// The null table answers every call as a driver that is never reached, without a request.
TEST_F(MonitorTest, NullTableReachesNoDriver) {
  const QRN_ENTRY_POINTS table = QrnNullEntryPoints();
  QRN_U32 value = 7;
  for (QRN_U32 index : {0u, 1u, 5u, 6u}) {
    value = 7;
    EXPECT_EQ(table.pfnGetCapability(index, &value), QRN_ERR_UNKNOWN);
    EXPECT_EQ(value, 0u);
    value = 7;
    EXPECT_EQ(table.pfnGetStatistic(index, &value), QRN_ERR_UNKNOWN);
    EXPECT_EQ(value, 0u);
  }
  EXPECT_EQ(table.pfnGetCapability(1, nullptr), QRN_ERR_UNKNOWN);
  EXPECT_EQ(table.pfnGetStatistic(1, nullptr), QRN_ERR_UNKNOWN);
  EXPECT_EQ(table.pfnGetRandomNumber(&value), QRN_ERR_UNKNOWN);
  EXPECT_EQ(table.pfnGetRandomNumber(nullptr), QRN_ERR_UNKNOWN);
  EXPECT_EQ(table.pfnTestRandomGenerator(), QRN_ERR_UNKNOWN);

  // A monitor on it is ready, and logs what a monitor logs when no driver answers.
  std::unique_ptr<CDriverMonitor> monitor = MakeMonitor(table);
  EXPECT_TRUE(monitor->m_bReady);
  NewLogBytes();
  EXPECT_TRUE(monitor->QueryCapabilities());
  EXPECT_FALSE(monitor->GetRandomNumber());
  EXPECT_FALSE(monitor->TestRandomGenerator());
  EXPECT_FALSE(monitor->QueryStatistics());
  const std::string log = NewLogBytes();
  EXPECT_NE(log.find("Failed to get Driver Major Version, Error code = 65535\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("The function failed for an UNKNOWN reason."), std::string::npos);
  EXPECT_NE(log.find("The function failed for an unspecified reason."), std::string::npos);
  EXPECT_EQ(device_->Requests(), 0u);
}

// Through the real entry points and the scripted device.
class DeviceOperationTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    monitor_ = MakeMonitor();
    NewLogBytes();
  }
  std::unique_ptr<CDriverMonitor> monitor_;
};

TEST_F(DeviceOperationTest, NoDriverGivesTheUnknownTexts) {
  device_.reset();
  EXPECT_FALSE(monitor_->GetRandomNumber());
  EXPECT_EQ(monitor_->m_dwLastRandom, 0u);
  EXPECT_FALSE(monitor_->TestRandomGenerator());
  EXPECT_FALSE(monitor_->QueryStatistics());
  EXPECT_EQ(NewLogBytes(),
            Crlf("Failed to get random number.\nThe function failed for an UNKNOWN reason.\n"
                 "Please reboot your system and try running the application again.\n"
                 "In case of repeated failure, report the problem to Customer support.\n\n"
                 "Failed to execute FIPS Test.\nThe function failed for an UNKNOWN reason.\n"
                 "Please reboot your system and try running the application again.\n"
                 "In case of repeated failure, report the problem to Customer support.\n\n"
                 "Failed to update counters.\nThe function failed for an unspecified reason.\n\n"
                 "Failed to update counters.\nThe function failed for an unspecified reason.\n\n"));
  EXPECT_EQ(monitor_->m_nRandomNumberCalls, 0u);
  EXPECT_EQ(monitor_->m_nTestCalls, 0u);
}

TEST_F(DeviceOperationTest, LargestRandomNumberIsLoggedUnsigned) {
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, Reply(0, 4294967295u));
  EXPECT_TRUE(monitor_->GetRandomNumber());
  EXPECT_EQ(monitor_->m_dwLastRandom, 4294967295u);
  EXPECT_EQ(NewLogBytes(), "Generated random number: 4294967295\r\n");
}

TEST_F(DeviceOperationTest, DriverFipsFailureOfTheRandomNumber) {
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, Reply(16, 77));
  monitor_->m_dwLastRandom = 9;
  EXPECT_FALSE(monitor_->GetRandomNumber());
  EXPECT_EQ(monitor_->m_dwLastRandom, 0u);
  EXPECT_EQ(NewLogBytes(),
            Crlf("Failed to get random number.\nRandom Number Generators failed to pass FIPS "
                 "test.\nPlease reboot your system and try running the application again.\nIn "
                 "case of repeated failure, report the problem to Customer support.\n\n"));
}

TEST_F(DeviceOperationTest, FipsVerdictFromThePassFlag) {
  device_->Script(IOCTL_QRN_TEST_RANDOM_GENERATOR, Reply(0, 1));
  EXPECT_TRUE(monitor_->TestRandomGenerator());
  device_->Script(IOCTL_QRN_TEST_RANDOM_GENERATOR, Reply(0, 0x100));
  EXPECT_FALSE(monitor_->TestRandomGenerator());
  EXPECT_EQ(NewLogBytes(),
            Crlf("FIPS Test: All tests Passed\n\n"
                 "Failed to execute FIPS Test.\nRandom Number Generator failed to pass FIPS "
                 "test.\nPlease reboot your system and try running the application again.\nIn "
                 "case of repeated failure, report the problem to Customer support.\n\n"));
}

TEST_F(DeviceOperationTest, StatisticsWithOneBothOrNeitherCounterRead) {
  struct Case {
    test_support::Answer first, second;
    BOOL result;
    DWORD randomCalls, testCalls;
    std::string log;
  } cases[] = {
      {Reply(0, 120), Reply(0, 3), TRUE, 120, 3,
       Crlf(CounterText(1, 0) + "\n" + CounterText(2, 0) + "\n")},
      {Reply(4), Reply(0, 3), TRUE, 0, 3,
       Crlf(CounterText(1, 4) + "\n" + CounterText(2, 0) + "\n")},
      {Reply(0, 120), Reply(2), TRUE, 120, 0,  // the driver's 2 reaches the monitor as 0xFFFF
       Crlf(CounterText(1, 0) + "\n" + CounterText(2, 0xFFFF) + "\n")},
      {Reply(4), Reply(4), FALSE, 0, 0, Crlf(CounterText(1, 4) + "\n" + CounterText(2, 4) + "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    device_->Script(IOCTL_QRN_GET_STATISTIC, QRN_GETRANDOMNUMBER, c.first);
    device_->Script(IOCTL_QRN_GET_STATISTIC, QRN_TESTRANDOMGENERATOR, c.second);
    monitor_->m_nRandomNumberCalls = monitor_->m_nTestCalls = 7;
    EXPECT_EQ(monitor_->QueryStatistics(), c.result);
    EXPECT_EQ(monitor_->m_nRandomNumberCalls, c.randomCalls);
    EXPECT_EQ(monitor_->m_nTestCalls, c.testCalls);
    EXPECT_EQ(NewLogBytes(), c.log);
  }
}

}  // namespace
}  // namespace monitor_test
