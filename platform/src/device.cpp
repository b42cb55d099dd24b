// The device channel: a device name opens a handle with one SOCK_SEQPACKET connection to the
// device's socket, and DeviceIoControl sends one request on a connection of the handle and waits
// for its answer there.
//
// Threads that share a handle are served at the same time: each request takes a connection that
// no other thread is waiting on, and when every one is busy the handle connects once more, up to
// kMaxConnections. No lock is held across a request and its answer; threads wait on one another
// only when more of them than that are inside DeviceIoControl at once. A broken connection
// breaks the whole handle: every later request fails at once, and those under way on its other
// connections fail too.
//
// A handle belongs to its process. A child made with fork finds its parent's connections in the
// handle and leaves them alone: at its first request it puts a set of its own in their place.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/channel/device_path.h"
#include "platform/channel/format.h"
#include "platform/seams.h"
#include "platform/src/files.h"

namespace win32 {

std::atomic<unsigned> seams::device_answer_timeout_ms{channel::kAnswerTimeoutMs};

namespace {

constexpr unsigned kMaxConnections = 16;

// How long an open waits for a connect that the system could not complete at once. Linux
// completes or refuses a local connect at once (a full listen queue gives EAGAIN), so this only
// bounds a system that reports a connect in progress. The open runs under the named mutex that
// every client of the user waits for, so the bound is short next to the answer's 5 seconds; a
// healthy local daemon takes a connection in microseconds, far inside it.
constexpr int kConnectBoundMs = 100;

// Counts the forks that led to this process: 0 in a process that was not forked, one more in
// each child. Connections made under another count are a parent's.
std::atomic<unsigned> g_fork_count{0};

void CountFork() {
  g_fork_count.fetch_add(1, std::memory_order_relaxed);
}

void WatchForks() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, &CountFork) == 0;
  (void)registered;
}

// Connects to the device's socket without waiting on the daemon: -1 when there is nothing to
// connect to or it cannot take the connection now, with the last error set.
int ConnectDevice(const sockaddr_un& address) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    FailErrno();
    return -1;
  }
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd writable{fd, POLLOUT, 0};
    int error = ETIMEDOUT;
    socklen_t size = sizeof(error);
    if (::poll(&writable, 1, kConnectBoundMs) == 1 &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      error = errno;
    }
    errno = error;
    rc = error == 0 ? 0 : -1;
  }
  if (rc != 0) {
    int error = errno;
    ::close(fd);
    // A full listen queue: the daemon is there but cannot take the connection now.
    SetLastError(error == EAGAIN ? ERROR_BUSY : ERROR_FILE_NOT_FOUND);
    return -1;
  }
  // Requests wait for their answers with the socket's receive limit, so the socket blocks again.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailErrno();
    ::close(fd);
    return -1;
  }
  return fd;
}

// One connection of a handle.
struct alignas(64) Connection {  // one cache line each: threads take them side by side
  enum State : int { kEmpty, kConnecting, kIdle, kBusy };
  std::atomic<int> state{kEmpty};
  int fd = -1;                    // written before the state leaves kConnecting, then fixed
  unsigned applied_limit_ms = 0;  // the receive limit set on the socket; only its holder uses it
};

// The connections one process made for a handle.
struct ConnectionSet {
  explicit ConnectionSet(unsigned forks) : fork_count(forks) {}
  ~ConnectionSet() { CloseDescriptors(); }
  void CloseDescriptors() {
    for (Connection& c : connections) {
      if (c.fd >= 0) ::close(c.fd);
      c.fd = -1;
    }
  }
  bool AnyFree() const {
    for (const Connection& c : connections) {
      int state = c.state.load();
      if (state == Connection::kIdle || state == Connection::kEmpty) return true;
    }
    return false;
  }
  // Wakes the threads that wait for a connection to come free, if any.
  void WakeWaiting() {
    if (waiting.load() == 0) return;
    freed.fetch_add(1);
    freed.notify_all();
  }
  const unsigned fork_count;  // g_fork_count of the process that made it
  Connection connections[kMaxConnections];
  // Threads waiting because every connection is taken, and the count they wait on for one to be
  // given back. Futex words, not a mutex: nothing here can be left locked in a child by a
  // thread of its parent.
  std::atomic<unsigned> waiting{0};
  std::atomic<unsigned> freed{0};
  // The set this one replaced in a child; its descriptors are closed, its memory is kept
  // until the handle goes, as a thread of the child may still be looking at it.
  std::unique_ptr<ConnectionSet> replaced;
};

class DeviceObject : public Object {
 public:
  DeviceObject(const sockaddr_un& address, int fd)
      : address_(address), set_(new ConnectionSet(g_fork_count.load(std::memory_order_relaxed))) {
    Connection& first = set_.load()->connections[0];
    first.fd = fd;
    first.state = Connection::kIdle;
  }
  ~DeviceObject() override { delete set_.load(); }
  int InheritableDescriptor() const override;
  void Closed() override { Disconnect(); }

  BOOL Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
               LPDWORD returned);

 private:
  // This process's connections: on the first use in a child, a new empty set instead of the
  // parent's.
  ConnectionSet& Connections();
  // A connection for one request, held until Give: an idle one, else a new one, else the first
  // to come free. Null, with the last error set, when the handle is broken or a new connection
  // cannot be made (which breaks it).
  Connection* Take(ConnectionSet& set);
  void Give(ConnectionSet& set, Connection& connection);
  // One request and its answer on a connection the caller holds.
  BOOL RoundTrip(Connection& c, DWORD code, const void* in, DWORD in_size, void* out,
                 DWORD out_size, LPDWORD returned);
  // Breaks the handle for good: later requests fail at once, and those waiting for an answer on
  // other connections are woken to fail.
  void Disconnect();
  // Disconnects and fails the request with this error.
  BOOL Break(DWORD error) {
    Disconnect();
    return Fail(error);
  }

  const sockaddr_un address_;
  std::atomic<ConnectionSet*> set_;
  std::atomic<bool> broken_{false};
};

int DeviceObject::InheritableDescriptor() const {
  if (!inheritable) return -1;
  const ConnectionSet& set = *set_.load();
  const Connection& first = set.connections[0];
  if (set.fork_count != g_fork_count.load(std::memory_order_relaxed)) return -1;
  int state = first.state.load();
  return state == Connection::kIdle || state == Connection::kBusy ? first.fd : -1;
}

ConnectionSet& DeviceObject::Connections() {
  const unsigned forks = g_fork_count.load(std::memory_order_relaxed);
  for (;;) {
    ConnectionSet* set = set_.load(std::memory_order_acquire);
    if (set->fork_count == forks) return *set;
    auto own = std::make_unique<ConnectionSet>(forks);
    if (set_.compare_exchange_strong(set, own.get())) {
      // The parent's descriptors are closed here only; its connections stay open for it.
      set->CloseDescriptors();
      own->replaced.reset(set);
      return *own.release();
    }
  }
}

Connection* DeviceObject::Take(ConnectionSet& set) {
  // Where this thread found a connection last time, so that a thread keeps to one.
  thread_local unsigned t_preferred = 0;
  for (;;) {
    if (broken_.load()) {
      Fail(ERROR_DEVICE_NOT_CONNECTED);
      return nullptr;
    }
    for (unsigned k = 0; k < kMaxConnections; ++k) {
      unsigned i = (t_preferred + k) % kMaxConnections;
      Connection& c = set.connections[i];
      int expected = Connection::kIdle;
      if (c.state.load(std::memory_order_relaxed) == Connection::kIdle &&
          c.state.compare_exchange_strong(expected, Connection::kBusy)) {
        t_preferred = i;
        return &c;
      }
    }
    // Every connection is waiting for another thread's answer: connect once more.
    for (unsigned i = 0; i < kMaxConnections; ++i) {
      Connection& c = set.connections[i];
      int expected = Connection::kEmpty;
      if (c.state.load(std::memory_order_relaxed) != Connection::kEmpty ||
          !c.state.compare_exchange_strong(expected, Connection::kConnecting)) {
        continue;
      }
      int fd = ConnectDevice(address_);
      if (fd < 0) {
        c.state = Connection::kEmpty;
        Break(ERROR_DEVICE_NOT_CONNECTED);
        return nullptr;
      }
      c.fd = fd;
      c.applied_limit_ms = 0;
      c.state = Connection::kBusy;
      t_preferred = i;
      return &c;
    }
    // All of them are taken: wait for one to be given back. Counting this thread as waiting
    // before it looks again means a connection given back meanwhile either is seen or wakes it.
    set.waiting.fetch_add(1);
    unsigned seen = set.freed.load();
    if (!broken_.load() && !set.AnyFree()) set.freed.wait(seen);
    set.waiting.fetch_sub(1);
  }
}

void DeviceObject::Give(ConnectionSet& set, Connection& connection) {
  connection.state = Connection::kIdle;
  set.WakeWaiting();
}

void DeviceObject::Disconnect() {
  broken_ = true;
  ConnectionSet& set = *set_.load();
  // A parent's connections are not this process's to end (a child that never used the handle).
  if (set.fork_count == g_fork_count.load(std::memory_order_relaxed)) {
    for (Connection& c : set.connections) {
      int state = c.state.load();
      if (state == Connection::kIdle || state == Connection::kBusy) ::shutdown(c.fd, SHUT_RDWR);
    }
    set.freed.fetch_add(1);
    set.freed.notify_all();
  }
}

bool SetReceiveLimit(int fd, unsigned milliseconds) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;  // zero would mean no limit
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
}

BOOL DeviceObject::Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                           LPDWORD returned) {
  if (broken_.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  ConnectionSet& set = Connections();
  Connection* connection = Take(set);
  if (connection == nullptr) return FALSE;
  BOOL result;
  if (broken_.load()) {
    result = Fail(ERROR_DEVICE_NOT_CONNECTED);  // broken while this thread took its connection
  } else {
    result = RoundTrip(*connection, code, in, in_size, out, out_size, returned);
  }
  Give(set, *connection);
  return result;
}

BOOL DeviceObject::RoundTrip(Connection& c, DWORD code, const void* in, DWORD in_size, void* out,
                             DWORD out_size, LPDWORD returned) {
  // The time limit lives on the socket, so a request costs one send and one receive.
  const unsigned limit_ms = seams::device_answer_timeout_ms.load(std::memory_order_relaxed);
  if (limit_ms != c.applied_limit_ms) {
    if (!SetReceiveLimit(c.fd, limit_ms)) return Break(ERROR_DEVICE_NOT_CONNECTED);
    c.applied_limit_ms = limit_ms;
  }

  unsigned char request[channel::kMaxRequestPacket];
  const size_t request_size = sizeof(channel::RequestHeader) + in_size;
  channel::StoreLE32(&request[0], channel::kRequestMagic);
  channel::StoreLE32(&request[4], code);
  channel::StoreLE32(&request[8], in_size);
  channel::StoreLE32(&request[12], out_size);
  if (in_size > 0) std::memcpy(&request[16], in, in_size);
  ssize_t sent;
  do {
    sent = ::send(c.fd, request, request_size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request_size)) return Break(ERROR_DEVICE_NOT_CONNECTED);

  // One byte more than the largest valid answer, so an oversized packet shows as truncated.
  unsigned char answer[channel::kMaxAnswerPacket + 1];
  const uint64_t deadline = MonotonicMs() + limit_ms;
  ssize_t got;
  for (;;) {
    got = ::recv(c.fd, answer, sizeof(answer), MSG_TRUNC);
    if (got >= 0) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Break(ERROR_SEM_TIMEOUT);
    if (errno != EINTR) return Break(ERROR_DEVICE_NOT_CONNECTED);
    // A signal restarts the socket's limit; keep to the request's own deadline instead.
    const uint64_t now = MonotonicMs();
    if (now >= deadline) return Break(ERROR_SEM_TIMEOUT);
    c.applied_limit_ms = 0;
    if (!SetReceiveLimit(c.fd, static_cast<unsigned>(deadline - now))) {
      return Break(ERROR_DEVICE_NOT_CONNECTED);
    }
  }
  if (got == 0) return Break(ERROR_DEVICE_NOT_CONNECTED);  // the driver hung up
  size_t length = static_cast<size_t>(got);
  if (length < sizeof(channel::AnswerHeader) || length > channel::kMaxAnswerPacket) {
    return Break(ERROR_INVALID_DATA);
  }
  uint32_t magic = channel::LoadLE32(&answer[0]);
  uint32_t ok = channel::LoadLE32(&answer[4]);
  uint32_t out_bytes = channel::LoadLE32(&answer[8]);
  if (magic != channel::kAnswerMagic || ok > 1 || out_bytes > out_size ||
      length != sizeof(channel::AnswerHeader) + out_bytes) {
    return Break(ERROR_INVALID_DATA);
  }
  if (out_bytes > 0) std::memcpy(out, &answer[sizeof(channel::AnswerHeader)], out_bytes);
  if (returned != nullptr) *returned = out_bytes;
  if (ok != 1) return Fail(ERROR_GEN_FAILURE);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

HANDLE OpenDevice(const std::string& win32_name, bool inheritable) {
  std::optional<std::string> name = channel::DeviceNameOf(win32_name);
  std::string dir = channel::DeviceDirectory();
  // A device directory that others could have planted or changed is not trusted.
  if (!name || !channel::DirectoryIsTrusted(dir)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = dir + "/" + *name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  WatchForks();
  int fd = ConnectDevice(address);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto device = std::make_shared<DeviceObject>(address, fd);
  device->inheritable = inheritable;
  HANDLE handle = InsertHandle(device);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace win32

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                            DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                            LPDWORD lpBytesReturned, LPOVERLAPPED /*lpOverlapped*/) {
  // Pinned, not referenced: the threads that share a handle write nothing in common here.
  win32::PinnedObject object(hDevice);
  auto* device = dynamic_cast<win32::DeviceObject*>(object.get());
  if (device == nullptr) {
    return win32::Fail(object.get() != nullptr ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  }
  if (nInBufferSize > channel::kMaxPayload || nOutBufferSize > channel::kMaxPayload ||
      (lpInBuffer == nullptr && nInBufferSize > 0) ||
      (lpOutBuffer == nullptr && nOutBufferSize > 0)) {
    return win32::Fail(ERROR_INVALID_PARAMETER);
  }
  return device->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                         lpBytesReturned);
}
