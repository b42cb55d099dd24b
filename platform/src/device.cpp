// The device channel: a device name opens one SOCK_SEQPACKET connection to the device's socket,
// and DeviceIoControl sends one request on it and waits for its answer.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/channel/device_path.h"
#include "platform/channel/format.h"
#include "platform/src/files.h"
#include "platform/testing.h"

namespace win32 {
namespace {

std::atomic<unsigned> g_answer_timeout_ms{channel::kAnswerTimeoutMs};

class DeviceObject : public Object {
 public:
  explicit DeviceObject(int fd) : fd_(fd) {}
  ~DeviceObject() override { ::close(fd_); }
  int InheritableDescriptor() const override { return inheritable ? fd_ : -1; }

  BOOL Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
               LPDWORD returned);

 private:
  // Marks the connection broken for good; later requests fail at once.
  BOOL Break(DWORD error) {
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    return Fail(error);
  }

  bool SetReceiveLimit(unsigned milliseconds) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;  // zero would mean no limit
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
  }

  int fd_;
  std::mutex mutex_;  // one request and its answer at a time, so answers pair with requests
  bool broken_ = false;
  unsigned applied_limit_ms_ = 0;  // the receive limit set on the socket; 0 before the first
};

BOOL DeviceObject::Control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                           LPDWORD returned) {
  std::lock_guard lock(mutex_);
  if (broken_) return Fail(ERROR_DEVICE_NOT_CONNECTED);

  // The time limit lives on the socket, so a request costs one send and one receive.
  const unsigned limit_ms = g_answer_timeout_ms.load(std::memory_order_relaxed);
  if (limit_ms != applied_limit_ms_) {
    if (!SetReceiveLimit(limit_ms)) return Break(ERROR_DEVICE_NOT_CONNECTED);
    applied_limit_ms_ = limit_ms;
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
    sent = ::send(fd_, request, request_size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request_size)) return Break(ERROR_DEVICE_NOT_CONNECTED);

  // One byte more than the largest valid answer, so an oversized packet shows as truncated.
  unsigned char answer[channel::kMaxAnswerPacket + 1];
  const uint64_t deadline = MonotonicMs() + limit_ms;
  ssize_t got;
  for (;;) {
    got = ::recv(fd_, answer, sizeof(answer), MSG_TRUNC);
    if (got >= 0) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Break(ERROR_SEM_TIMEOUT);
    if (errno != EINTR) return Break(ERROR_DEVICE_NOT_CONNECTED);
    // A signal restarts the socket's limit; keep to the request's own deadline instead.
    const uint64_t now = MonotonicMs();
    if (now >= deadline) return Break(ERROR_SEM_TIMEOUT);
    applied_limit_ms_ = 0;
    if (!SetReceiveLimit(static_cast<unsigned>(deadline - now))) {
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
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FailErrno();
    return INVALID_HANDLE_VALUE;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc < 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);  // no device of that name is there
    return INVALID_HANDLE_VALUE;
  }
  auto device = std::make_shared<DeviceObject>(fd);
  device->inheritable = inheritable;
  HANDLE handle = InsertHandle(device);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

void testing::SetDeviceAnswerTimeout(unsigned milliseconds) {
  g_answer_timeout_ms = milliseconds == 0 ? channel::kAnswerTimeoutMs : milliseconds;
}

}  // namespace win32

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                            DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                            LPDWORD lpBytesReturned, LPOVERLAPPED /*lpOverlapped*/) {
  auto object = win32::LookupHandle(hDevice);
  auto device = std::dynamic_pointer_cast<win32::DeviceObject>(object);
  if (!device) return win32::Fail(object ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
  if (nInBufferSize > channel::kMaxPayload || nOutBufferSize > channel::kMaxPayload ||
      (lpInBuffer == nullptr && nInBufferSize > 0) ||
      (lpOutBuffer == nullptr && nOutBufferSize > 0)) {
    return win32::Fail(ERROR_INVALID_PARAMETER);
  }
  return device->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                         lpBytesReturned);
}
