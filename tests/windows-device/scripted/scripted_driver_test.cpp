// The scripted kernel driver as a program sees it through Win32: answers of each kind reach the
// caller's buffer or leave it untouched, a held answer keeps the caller waiting until released,
// and nothing waits for ever once the test stops serving, cancels or closes. Run in a Wine session
// that has loaded qrngscript.sys (label scripted).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "driver/Protocol.h"
#include "platform/win32.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using test_support::Reply;

HANDLE OpenDevice(DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

struct Call {
  BOOL ok = FALSE;
  DWORD error = 0;
  DWORD bytes = 0xAAAA;
  QRN_INDEX_REQUEST record{0x11111111, 3, 0x22222222};
};

// One capability request of the record in call, on handle.
void Send(HANDLE handle, Call& call, DWORD code = IOCTL_QRN_GET_CAPABILITY,
          DWORD in_size = sizeof(QRN_INDEX_REQUEST), DWORD out_size = sizeof(QRN_INDEX_REQUEST)) {
  call.ok = DeviceIoControl(handle, code, &call.record, in_size, &call.record, out_size,
                            &call.bytes, nullptr);
  call.error = call.ok ? 0 : GetLastError();
}

class ScriptedDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  std::optional<test_support::ScriptedDevice> device_{std::in_place};
  HANDLE handle_ = OpenDevice();
};

TEST_F(ScriptedDriver, EachAnswerReachesTheCallerAsWin32Says) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  struct Row {
    const char* name;
    test_support::Answer answer;
    BOOL ok;
    DWORD bytes;
    QRN_INDEX_REQUEST after;
  } rows[] = {
      {"reply", Reply(0, 0x00010000), TRUE, 12, {0, 3, 0x00010000}},
      {"echo index", test_support::EchoIndex(4), TRUE, 12, {4, 3, 3}},
      {"other index", test_support::OtherIndex(5, 0, 9), TRUE, 12, {0, 5, 9}},
      // Failed: the I/O manager copies nothing back, whatever the system buffer held.
      {"refuse", test_support::Refuse(), FALSE, 0, {0x11111111, 3, 0x22222222}},
      {"no output", test_support::NoOutput(), TRUE, 0, {0x11111111, 3, 0x22222222}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    device_->Reset();
    device_->Script(IOCTL_QRN_GET_CAPABILITY, row.answer);
    Call call;
    Send(handle_, call);
    EXPECT_EQ(call.ok, row.ok);
    // What a failed call leaves in the count is not specified (Wine leaves it as it was).
    if (row.ok) {
      EXPECT_EQ(call.bytes, row.bytes);
    }
    EXPECT_EQ(std::memcmp(&call.record, &row.after, sizeof row.after), 0)
        << call.record.Status << " " << call.record.Index << " " << call.record.Value;
    ASSERT_EQ(device_->Requests(), 1u);
    EXPECT_EQ(device_->Received()[0].Word(0), 0x11111111u);
    EXPECT_EQ(device_->Received()[0].Word(1), 3u);
  }
}

TEST_F(ScriptedDriver, RequestsThatDoNotFitTheirRecordAreRefusedButSeen) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  struct Row {
    const char* name;
    DWORD code, in_size, out_size;
  } rows[] = {
      {"unknown code", 0x00222020, 12, 12},
      {"short input", IOCTL_QRN_GET_CAPABILITY, 8, 12},
      {"short output", IOCTL_QRN_GET_CAPABILITY, 12, 8},
      {"long input", IOCTL_QRN_GET_RANDOM_NUMBER, 12, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    device_->Reset();
    Call call;
    Send(handle_, call, row.code, row.in_size, row.out_size);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.record.Status, 0x11111111u);
    ASSERT_EQ(device_->Requests(), 1u);
    EXPECT_EQ(device_->Received()[0].code, row.code);
    EXPECT_EQ(device_->Received()[0].input.size(), row.in_size);
    EXPECT_EQ(device_->Received()[0].out_len, row.out_size);
  }
}

void WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) Sleep(5);
}

TEST_F(ScriptedDriver, AHeldAnswerKeepsTheCallerWaitingUntilReleased) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  device_->Script(IOCTL_QRN_GET_CAPABILITY, Reply(0, 7));
  device_->HoldAnswer(IOCTL_QRN_GET_CAPABILITY, 2);
  std::atomic<int> done{0};
  Call first, second;
  std::thread caller([&] {
    Send(handle_, first);
    done = 1;
    Send(handle_, second);
    done = 2;
  });
  WaitUntil([&] { return device_->HoldingAnswer(); });
  ASSERT_TRUE(device_->HoldingAnswer());
  Sleep(100);
  EXPECT_EQ(done.load(), 1);
  // Another handle is served meanwhile.
  HANDLE other = OpenDevice();
  Call beside;
  Send(other, beside);
  CloseHandle(other);
  EXPECT_TRUE(beside.ok);
  device_->ReleaseAnswer();
  caller.join();
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.record.Value, 7u);
  EXPECT_FALSE(device_->HoldingAnswer());
}

// A request that waits ends when the test stops serving, when the caller cancels it, or when the
// caller's handle closes; the device serves on (or, once stopped, is absent).
TEST_F(ScriptedDriver, NothingWaitsForAnAnswerThatCannotCome) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  device_->Script(IOCTL_QRN_GET_CAPABILITY, test_support::Silent());

  // Cancelled by the caller.
  HANDLE overlapped_handle = OpenDevice(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(overlapped_handle, INVALID_HANDLE_VALUE);
  QRN_INDEX_REQUEST record{0x11111111, 1, 0x22222222};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD bytes = 0;
  ASSERT_FALSE(DeviceIoControl(overlapped_handle, IOCTL_QRN_GET_CAPABILITY, &record, sizeof record,
                               &record, sizeof record, nullptr, &overlapped));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  WaitUntil([&] { return device_->Requests() == 1; });
  EXPECT_TRUE(CancelIoEx(overlapped_handle, &overlapped));
  EXPECT_FALSE(GetOverlappedResult(overlapped_handle, &overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(record.Status, 0x11111111u);

  // Ended with its handle.
  ResetEvent(overlapped.hEvent);
  ASSERT_FALSE(DeviceIoControl(overlapped_handle, IOCTL_QRN_GET_CAPABILITY, &record, sizeof record,
                               &record, sizeof record, nullptr, &overlapped));
  WaitUntil([&] { return device_->Requests() == 2; });
  CloseHandle(overlapped_handle);
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 10000), WAIT_OBJECT_0);
  EXPECT_NE(overlapped.Internal, 0u);  // an error status
  EXPECT_EQ(record.Status, 0x11111111u);
  CloseHandle(overlapped.hEvent);

  // The device still serves.
  device_->Script(IOCTL_QRN_GET_CAPABILITY, Reply(0, 1));
  Call served;
  Send(handle_, served);
  EXPECT_TRUE(served.ok);

  // Ended by the test's stop, with the caller inside DeviceIoControl.
  device_->Script(IOCTL_QRN_GET_CAPABILITY, test_support::Silent());
  Call waiting;
  std::thread caller([&] { Send(handle_, waiting); });
  WaitUntil([&] { return device_->Requests() == 4; });
  device_->Stop();
  caller.join();
  EXPECT_FALSE(waiting.ok);
  EXPECT_EQ(waiting.record.Status, 0x11111111u);

  // Absent now: a handle still open fails at once, and the device does not open.
  Call after;
  Send(handle_, after);
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(OpenDevice(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// scripted_helper (beside this program) with one argument, its standard output on a pipe.
struct Helper {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;

  explicit Helper(const char* mode) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string command(path, length);
    command =
        "\"" + command.substr(0, command.find_last_of('\\') + 1) + "scripted_helper.exe\" " + mode;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&output, &write, &inherit, 0)) throw std::runtime_error("no pipe");
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
    CloseHandle(write);
    if (!started) throw std::runtime_error("cannot start " + command);
  }
  ~Helper() {
    End();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(output);
  }
  // The next line it writes (what came before its end, when it ends first).
  std::string Line() {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(output, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;  // a text stream's line end
    }
    return line;
  }
  void End() {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 10000);
  }
  bool Ended(DWORD milliseconds) {
    return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0;
  }
};

// A server that ends without a word fails the requests it left waiting, and lets the next
// server attach.
TEST(ScriptedDriverProcesses, AServerThatEndsFailsWhatItLeftWaiting) {
  Helper server("serve");
  ASSERT_EQ(server.Line(), "ready");
  HANDLE handle = OpenDevice(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  QRN_INDEX_REQUEST record{0x11111111, 1, 0x22222222};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_FALSE(DeviceIoControl(handle, IOCTL_QRN_GET_CAPABILITY, &record, sizeof record, &record,
                               sizeof record, nullptr, &overlapped));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  server.End();
  ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 10000), WAIT_OBJECT_0);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &bytes, FALSE));
  EXPECT_EQ(record.Status, 0x11111111u);
  CloseHandle(overlapped.hEvent);
  CloseHandle(handle);
  EXPECT_EQ(OpenDevice(), INVALID_HANDLE_VALUE);
  test_support::ScriptedDevice next;  // attaches
  HANDLE again = OpenDevice();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// A client that ends while its request waits for a held answer takes its request and its handle
// with it; the device serves on.
TEST_F(ScriptedDriver, AClientThatEndsTakesItsRequestAlong) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  device_->HoldAnswer(IOCTL_QRN_GET_CAPABILITY, 1);
  Helper client("ask");
  WaitUntil([&] { return device_->HoldingAnswer(); });
  ASSERT_TRUE(device_->HoldingAnswer());
  EXPECT_EQ(device_->OpenConnections(), 2u);
  EXPECT_FALSE(client.Ended(100));
  client.End();
  WaitUntil([&] { return device_->OpenConnections() == 1; });
  EXPECT_EQ(device_->OpenConnections(), 1u);
  device_->ReleaseAnswer();  // its request has gone: nothing to answer
  device_->Script(IOCTL_QRN_GET_CAPABILITY, Reply(0, 3));
  Call served;
  Send(handle_, served);
  EXPECT_TRUE(served.ok);
  EXPECT_EQ(served.record.Value, 3u);
}

TEST_F(ScriptedDriver, OneScriptedDeviceServesAtATime) {
  EXPECT_THROW(test_support::ScriptedDevice second, std::runtime_error);
  device_.reset();
  EXPECT_EQ(OpenDevice(), INVALID_HANDLE_VALUE);
  device_.emplace();
  HANDLE again = OpenDevice();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(ScriptedDriver, OpensAndHandlesAreCounted) {
  ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device_->Connections(), 1u);
  EXPECT_EQ(device_->OpenConnections(), 1u);
  HANDLE second = OpenDevice();
  EXPECT_EQ(device_->Connections(), 2u);
  EXPECT_EQ(device_->OpenConnections(), 2u);
  CloseHandle(second);
  EXPECT_EQ(device_->OpenConnections(), 1u);
  device_->Reset();
  EXPECT_EQ(device_->Connections(), 0u);
}

}  // namespace
