// One device handle shared by many threads, and by a parent and its forked child: every request
// gets the answer to itself (each request carries its own index and the device answers with it),
// a broken connection or a closed handle fails every thread, and an open never waits on a daemon
// that cannot take the connection.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "tests/support/PlatformTesting.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TempWorkingDir.h"

namespace {

constexpr DWORD kCapability = 0x00222010;  // a 12-byte record: Status, Index, Value

struct IndexRecord {
  uint32_t status;
  uint32_t index;
  uint32_t value;
};

HANDLE OpenDevice() {
  return CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One request carrying `index`; true when the device answered it with that same index.
bool AskIndex(HANDLE h, uint32_t index, bool* answered = nullptr) {
  IndexRecord r{0xFFFF, index, 0};
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, kCapability, &r, sizeof(r), &r, sizeof(r), &returned, nullptr);
  if (answered != nullptr) *answered = ok != FALSE;
  return ok && returned == sizeof(r) && r.status == 0 && r.index == index && r.value == index;
}

// Runs fn(t) on `threads` threads that start together.
template <class Fn>
void OnThreads(unsigned threads, Fn fn) {
  std::atomic<unsigned> waiting{threads};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      fn(t);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

// Waits until done() holds, for at most 10 seconds; false when it never did.
template <class Done>
bool WaitUntil(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Threads up to the handle's 16 connections and past them: each thread's answers come back in
// its own order, each the answer to its own request.
TEST(SharedDeviceHandle, EveryThreadGetsTheAnswersToItsOwnRequestsInOrder) {
  for (unsigned threads : {2u, 16u, 40u}) {
    SCOPED_TRACE(threads);
    test_support::ScriptedDevice device;
    device.Script(kCapability, test_support::EchoIndex());
    HANDLE h = OpenDevice();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    constexpr uint32_t kCalls = 200;
    std::vector<std::vector<uint32_t>> seen(threads);
    OnThreads(threads, [&](unsigned t) {
      for (uint32_t i = 0; i < kCalls; ++i) {
        IndexRecord r{0xFFFF, (t + 1) << 16 | i, 0};
        DWORD returned = 0;
        if (!DeviceIoControl(h, kCapability, &r, sizeof(r), &r, sizeof(r), &returned, nullptr)) {
          break;
        }
        seen[t].push_back(r.index == r.value ? r.value : 0);
      }
    });
    for (unsigned t = 0; t < threads; ++t) {
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < kCalls; ++i) expected.push_back((t + 1) << 16 | i);
      EXPECT_EQ(seen[t], expected) << "thread " << t;
    }
    EXPECT_EQ(device.Requests(), threads * kCalls);
    EXPECT_GE(device.Connections(), 1u);
    EXPECT_LE(device.Connections(), std::min(threads, 16u));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(device.OpenConnections(), 0u);  // every connection of the handle closed with it
  }
}

// A listener at the device's place that takes no connection, to see whether a handle tries to
// connect again.
class IdleListener {
 public:
  explicit IdleListener(const std::string& path, int backlog = 8) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    address_ = address;
  }
  ~IdleListener() {
    for (int fd : clients_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  // True when a connection is waiting to be accepted.
  bool Knocked() {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  // Connects other clients until the listen queue is full.
  void FillQueue() {
    for (int i = 0; i < 1000; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)) != 0) {
        ::close(fd);
        return;
      }
      clients_.push_back(fd);
    }
    ADD_FAILURE() << "the listen queue never filled";
  }
  // Closes the listener: a connect still waiting on it gives up.
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  sockaddr_un address_{};
  std::vector<int> clients_;
};

// The daemon goes away while threads are asking: each thread fails, and from then on the
// handle fails at once, even when a device is back at the same place.
TEST(SharedDeviceHandle, ADaemonGoneMidBurstFailsEveryThreadForGood) {
  test_support::ScriptedDevice device;
  device.Script(kCapability, test_support::EchoIndex());
  HANDLE h = OpenDevice();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  constexpr unsigned kThreads = 8;
  std::atomic<unsigned> answered{0};
  std::atomic<unsigned> done{0};
  std::atomic<bool> stopped{false};
  std::optional<IdleListener> back;
  std::vector<int> wrong(kThreads, 0), late(kThreads, 0);
  std::thread killer([&] {
    while (answered.load() < 400 && done.load() < kThreads) std::this_thread::yield();
    device.Stop();
    back.emplace(device.Directory() + "/QRNGDEV");
    stopped = true;
  });
  OnThreads(kThreads, [&](unsigned t) {
    for (uint32_t i = 0;; ++i) {
      bool reached = false;
      bool right = AskIndex(h, (t + 1) << 16 | i, &reached);
      if (!reached) break;
      wrong[t] += !right;
      ++answered;
    }
    ++done;
    while (!stopped.load()) std::this_thread::yield();
    for (uint32_t i = 0; i < 5; ++i) late[t] += AskIndex(h, i);
  });
  killer.join();
  EXPECT_GE(answered.load(), 400u);  // the daemon went in the middle of the burst
  for (unsigned t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(late[t], 0) << "thread " << t;
  }
  SetLastError(0);
  EXPECT_FALSE(AskIndex(h, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(back->Knocked());  // a broken handle does not connect again
  CloseHandle(h);
}

// Threads waiting for their answers when the handle is closed return at once with a failure
// (not after the answer's time limit), threads that call afterwards fail, and every connection
// is closed.
TEST(SharedDeviceHandle, CloseHandleWhileThreadsWaitForAnswersFailsThem) {
  test_support::SetDeviceAnswerTimeout(3000);
  test_support::ScriptedDevice device;
  device.Script(kCapability, test_support::Silent());
  HANDLE h = OpenDevice();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  constexpr unsigned kThreads = 6;
  std::vector<DWORD> errors(kThreads, 0);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      IndexRecord r{0xFFFF, t, 0};
      if (!DeviceIoControl(h, kCapability, &r, sizeof(r), &r, sizeof(r), nullptr, nullptr)) {
        errors[t] = GetLastError();
      }
    });
  }
  // Every thread's request is on its way at once, each on a connection of its own.
  EXPECT_TRUE(WaitUntil([&] { return device.Requests() == kThreads; }));
  EXPECT_TRUE(CloseHandle(h));
  for (std::thread& thread : pool) thread.join();
  for (unsigned t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << "thread " << t;
  }
  SetLastError(0);
  EXPECT_FALSE(AskIndex(h, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(device.OpenConnections(), 0u);
  test_support::SetDeviceAnswerTimeout(0);
}

// A handle closed in the middle of a burst: the calls under way either get their own answer or
// fail, none is answered wrongly, and nothing is used after it is freed (the sanitizer builds
// watch that).
TEST(SharedDeviceHandle, CloseHandleDuringABurstIsSafe) {
  test_support::ScriptedDevice device;
  device.Script(kCapability, test_support::EchoIndex());
  for (int round = 0; round < 5; ++round) {
    HANDLE h = OpenDevice();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<unsigned> answered{0};
    std::atomic<unsigned> wrong{0};
    std::thread closer([&] {
      while (answered.load() < 100) std::this_thread::yield();
      CloseHandle(h);
    });
    OnThreads(12, [&](unsigned t) {
      for (uint32_t i = 0;; ++i) {
        bool reached = false;
        bool right = AskIndex(h, (t + 1) << 16 | i, &reached);
        if (!reached) return;
        wrong += !right;
        ++answered;
      }
    });
    closer.join();
    EXPECT_EQ(wrong.load(), 0u);
  }
  EXPECT_EQ(device.OpenConnections(), 0u);
}

// When every connection is busy and connecting once more fails, that request fails as on a
// broken connection: the handle is broken for every thread.
TEST(SharedDeviceHandle, AConnectThatFailsWhenAddingAConnectionBreaksTheHandle) {
  test_support::SetDeviceAnswerTimeout(3000);
  test_support::ScriptedDevice device;
  device.Script(kCapability, test_support::Silent());
  HANDLE h = OpenDevice();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD first_error = 0;
  std::thread first([&] {
    IndexRecord r{0xFFFF, 1, 0};
    if (!DeviceIoControl(h, kCapability, &r, sizeof(r), &r, sizeof(r), nullptr, nullptr)) {
      first_error = GetLastError();
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return device.Requests() == 1; }));
  // The device's socket goes while its one connection stays up.
  ASSERT_EQ(::unlink((device.Directory() + "/QRNGDEV").c_str()), 0);
  SetLastError(0);
  EXPECT_FALSE(AskIndex(h, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  first.join();  // the request under way on the first connection fails with the handle
  EXPECT_EQ(first_error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(AskIndex(h, 3));
  EXPECT_EQ(device.Requests(), 1u);
  CloseHandle(h);
  test_support::SetDeviceAnswerTimeout(0);
}

// A parent and the child it forks after the handle's first use both go on asking on the handle:
// the child gets a connection of its own, and no answer goes to the wrong process.
TEST(SharedDeviceHandle, AfterForkParentAndChildEachGetTheirOwnAnswers) {
  test_support::ScriptedDevice device;
  device.Script(kCapability, test_support::EchoIndex());
  HANDLE h = OpenDevice();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(AskIndex(h, 1));
  constexpr uint32_t kCalls = 2000;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int wrong = 0;
    for (uint32_t i = 0; i < kCalls; ++i) wrong += !AskIndex(h, 0x20000 | i);
    ::_exit(wrong == 0 ? 0 : 1);
  }
  unsigned wrong = 0;
  for (uint32_t i = 0; i < kCalls; ++i) wrong += !AskIndex(h, 0x10000 | i);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got wrong answers";
  EXPECT_EQ(device.Connections(), 2u);  // the parent's and the child's own
  EXPECT_TRUE(AskIndex(h, 2));          // the child's end left the parent's connection alone
  EXPECT_EQ(device.OpenConnections(), 1u);
  CloseHandle(h);
}

// An open never waits on the daemon: when its listen queue is full the open fails at once, and
// when it never takes the connection the first request fails at the answer's time limit. A
// blocking connect would wait on the full queue for as long as the daemon does not accept, so
// the open runs on a thread of its own and the listener closes if it takes too long.
TEST(SharedDeviceHandle, AnOpenNeverWaitsOnADaemonThatDoesNotAccept) {
  std::string dir = test_support::MakeTempDirectory("qrngdev-busy");
  test_support::ScopedEnv env("QRNG_DEVICE_DIR", dir.c_str());
  {
    IdleListener listener(dir + "/QRNGDEV", 1);
    listener.FillQueue();
    auto open = std::async(std::launch::async, [] {
      HANDLE h = OpenDevice();
      return std::make_pair(h, GetLastError());
    });
    if (open.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waited on a full listen queue";
      listener.Close();
    }
    auto [h, error] = open.get();
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BUSY));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  {
    test_support::SetDeviceAnswerTimeout(100);
    IdleListener listener(dir + "/QRNGDEV", 8);  // room in the queue, but nobody accepts
    HANDLE h = OpenDevice();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(AskIndex(h, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    CloseHandle(h);
    test_support::SetDeviceAnswerTimeout(0);
  }
  test_support::RemoveTree(dir);
}

}  // namespace
