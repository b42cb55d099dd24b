// When and how the entry points open the device: once per process, again after a failed open,
// under the named mutex, with each system's own parameters, and never on an unsupported system.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/Protocol.h"
#include "driver/qrn.h"
#include "tests/driver/DeviceRecorder.h"
#include "tests/driver/EntryPointTest.h"

namespace driver_test {
namespace {

using test_support::Reply;
using test_support::ScopedEnv;

// Read by a constructor of this file's globals, which runs before the library's own dynamic
// initialisers: the shared handle must read as not open even then (a start value that is not a
// constant would still read 0 here, a value that passes for an open handle).
const HANDLE g_hDeviceBeforeMain = test_support::DeviceHandle();

TEST(SharedHandle, IsNotOpenBeforeAnyGlobalConstructorRuns) {
  EXPECT_EQ(g_hDeviceBeforeMain, INVALID_HANDLE_VALUE);
}

TEST_F(EntryPointTest, MissingDeviceIsTriedAgainOnEveryCall) {
  device_->Stop();
  DeviceRecorder recorder;
  QRN_U32 out = 1;
  EXPECT_EQ(QrnGetRandomNumber(&out), QRN_ERR_UNKNOWN);
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(QrnGetStatistic(1, &out), QRN_ERR_UNKNOWN);
  EXPECT_EQ(recorder.Count(), 2u);
  EXPECT_EQ(test_support::DeviceHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(EntryPointTest, OpensOnceAndNeverAgain) {
  DeviceRecorder recorder;
  QRN_U32 out = 0;
  EXPECT_EQ(QrnGetCapability(1, &out), QRN_SUCCESS);
  HANDLE opened = test_support::DeviceHandle();
  EXPECT_NE(opened, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 20; ++i) {
    QrnGetRandomNumber(&out);
    QrnTestRandomGenerator();
    QrnGetStatistic(2, &out);
    QrnGetCapability(9, &out);
  }
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(device_->Connections(), 1u);
  EXPECT_EQ(test_support::DeviceHandle(), opened);
}

TEST_F(EntryPointTest, DeviceThatAppearsLaterIsOpenedThen) {
#ifndef _WIN32
  std::string dir = device_->Directory();
#endif
  device_.reset();
  {
#ifndef _WIN32
    ScopedEnv missing("QRNG_DEVICE_DIR", (dir + "-gone").c_str());
#endif
    QRN_U32 out = 1;
    EXPECT_EQ(QrnGetRandomNumber(&out), QRN_ERR_UNKNOWN);
  }
  device_.emplace();
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, Reply(0, 99));
  QRN_U32 out = 0;
  EXPECT_EQ(QrnGetRandomNumber(&out), QRN_SUCCESS);
  EXPECT_EQ(out, 99u);
  EXPECT_EQ(device_->Connections(), 1u);
}

void CallFromManyThreads(unsigned threads, unsigned callsEach) {
  std::atomic<unsigned> waiting{threads};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();  // all start at once
      QRN_U32 out = 0;
      for (unsigned i = 0; i < callsEach; ++i) {
        switch ((t + i) % 4) {
          case 0:
            QrnGetRandomNumber(&out);
            break;
          case 1:
            QrnTestRandomGenerator();
            break;
          case 2:
            QrnGetCapability(1, &out);
            break;
          default:
            QrnGetStatistic(1, &out);
        }
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
}

TEST_F(EntryPointTest, ManyThreadsAtOnceOpenTheDeviceOnce) {
  DeviceRecorder recorder;
  CallFromManyThreads(16, 25);
  EXPECT_EQ(recorder.Count(), 1u);
  // One handle; threads that found its connections busy may have added some, one each at most.
  EXPECT_GE(device_->Connections(), 1u);
  EXPECT_LE(device_->Connections(), 16u);
  EXPECT_EQ(device_->Requests(), 16u * 25u);
}

// The named mutex orders the opening with every other holder, in this process or another.
TEST_F(EntryPointTest, OpeningWaitsForTheNamedMutex) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "OpxInitMutex");
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    QRN_U32 out = 0;
    QrnGetRandomNumber(&out);
    done = true;
  });
  Sleep(100);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(device_->Connections(), 0u);
  ReleaseMutex(mutex);
  caller.join();
  CloseHandle(mutex);
  EXPECT_EQ(device_->Connections(), 1u);
}

HANDLE WINAPI NoMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// A handle that no wait can succeed on: the wait fails at once.
HANDLE WINAPI UnwaitableMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7FFF0001));
}

// When the named mutex cannot be created or waited for, the device still opens, and still only
// once per process.
TEST_F(EntryPointTest, WithoutTheNamedMutexTheDeviceStillOpensOnce) {
  for (test_support::CreateMutexFn fn : {&NoMutex, &UnwaitableMutex}) {
    SCOPED_TRACE(fn == &NoMutex ? "cannot be created" : "wait fails");
    test_support::ResetDevice();
    device_->Reset();
    test_support::SetCreateMutex(fn);
    DeviceRecorder recorder;
    CallFromManyThreads(8, 10);
    test_support::SetCreateMutex(nullptr);
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_GE(device_->Connections(), 1u);
    EXPECT_LE(device_->Connections(), 8u);
    EXPECT_EQ(device_->Requests(), 80u);
  }
}

struct SystemRow {
  const char* version;  // WIN32_OS_VERSION
  bool opens;
  DWORD access, share, flags;
};

// What one random-number request on the system `version` opened and answered.
struct Opened {
  std::vector<OpenCall> calls;
  QRN_U32 status = 0;
  QRN_U32 out = 0;
};

#ifndef _WIN32
std::optional<Opened> OpenOn(const char* version) {
  ScopedEnv system("WIN32_OS_VERSION", version);
  DeviceRecorder recorder;
  Opened opened;
  opened.out = 1;
  opened.status = QrnGetRandomNumber(&opened.out);
  opened.calls = recorder.Calls();
  return opened;
}
#else
// Wine's name of the system, for the rows that Wine can report; nullptr for the others.
const char* WineVersionOf(const std::string& version) {
  if (version == "95") return "win95";
  if (version == "98") return "win98";
  if (version == "nt") return "nt40";
  if (version == "2.5.1") return "winxp";
  if (version == "me") return "winme";
  if (version == "win32s") return "win31";
  return nullptr;
}

// Under Wine, open_probe.exe (beside this program) reports the system its AppDefaults name; on
// Windows only the system that runs can be tried, an NT one.
std::optional<Opened> OpenOn(const char* version) {
  const char* wine = WineVersionOf(version);
  if (!test_support::RunningOnWine()) {
    if (std::string(version) != "nt") return std::nullopt;
    wine = nullptr;
  } else if (wine == nullptr) {
    return std::nullopt;
  }
  const char* key = "Software\\Wine\\AppDefaults\\open_probe.exe";
  if (wine != nullptr) {
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot set Wine's version of open_probe.exe";
      return std::nullopt;
    }
    RegSetValueExA(hKey, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(wine),
                   static_cast<DWORD>(std::strlen(wine) + 1));
    RegCloseKey(hKey);
  }
  char path[MAX_PATH];
  std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  std::string command = "\"" + self.substr(0, self.find_last_of('\\') + 1) + "open_probe.exe\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  CreatePipe(&read, &write, &inherit, 0);
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(write);
  std::string output;
  char buffer[256];
  DWORD got = 0;
  while (started && ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  CloseHandle(read);
  if (started) {
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (wine != nullptr) RegDeleteKeyA(HKEY_CURRENT_USER, key);
  if (!started) {
    ADD_FAILURE() << "cannot start " << command;
    return std::nullopt;
  }
  std::istringstream lines(output);
  Opened opened;
  std::size_t count = 0;
  lines >> opened.status >> opened.out >> count;
  for (std::size_t i = 0; i < count && lines; ++i) {
    OpenCall call{};
    int security = 0, templateFile = 0;
    lines >> call.access >> call.share >> call.disposition >> call.flags >> security >>
        templateFile >> call.fileName;
    call.security = security != 0;
    call.templateFile = templateFile != 0;
    opened.calls.push_back(call);
  }
  if (!lines) ADD_FAILURE() << "open_probe.exe said: " << output;
  return opened;
}
#endif

TEST_F(EntryPointTest, EachSystemOpensWithItsOwnParametersOrNotAtAll) {
  const SystemRow rows[] = {
      {"95", true, 0, 0, FILE_FLAG_DELETE_ON_CLOSE},
      {"98", true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       FILE_ATTRIBUTE_NORMAL},
      {"nt", true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       FILE_ATTRIBUTE_NORMAL},
      {"2.5.1", true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       FILE_ATTRIBUTE_NORMAL},                           // any NT, whatever its version
      {"1.7.0", true, 0, 0, FILE_FLAG_DELETE_ON_CLOSE},  // the major version does not count
      {"me", false, 0, 0, 0},
      {"1.4.1", false, 0, 0, 0},
      {"win32s", false, 0, 0, 0},
      {"3.4.0", false, 0, 0, 0},
      {"fail", false, 0, 0, 0},  // GetVersionExA fails
  };
  for (const SystemRow& row : rows) {
    SCOPED_TRACE(row.version);
    test_support::ResetDevice();
    device_->Reset();
    std::optional<Opened> opened = OpenOn(row.version);
    if (!opened) continue;  // a system that this one cannot be made to report
    const std::vector<OpenCall>& calls = opened->calls;
    const QRN_U32 status = opened->status;
    const QRN_U32 out = opened->out;
    if (!row.opens) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(status, QRN_ERR_UNKNOWN);
      EXPECT_EQ(out, 0u);
      EXPECT_EQ(device_->Connections(), 0u);
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fileName, "\\\\.\\QRNGDEV");
    EXPECT_EQ(calls[0].access, row.access);
    EXPECT_EQ(calls[0].share, row.share);
    EXPECT_EQ(calls[0].disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(calls[0].flags, row.flags);
    EXPECT_FALSE(calls[0].security);
    EXPECT_FALSE(calls[0].templateFile);
    EXPECT_EQ(status, QRN_SUCCESS);
    EXPECT_EQ(device_->Connections(), 1u);
  }
}

}  // namespace
}  // namespace driver_test
