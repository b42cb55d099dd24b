// The scripted device: one server thread polls the listening socket, a wake-up pipe and every
// open connection, and answers each request packet from the scripts.
#include "tests/support/ScriptedDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/channel/format.h"
#include "platform/channel/operations.h"
#include "tests/support/ScriptedAnswers.h"
#include "tests/support/TempWorkingDir.h"

namespace test_support {

struct ScriptedDevice::State {
  std::string dir;
  std::string socket_path;
  bool had_env = false;
  std::string old_env;

  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::thread server;

  mutable std::mutex mutex;  // guards everything below
  bool stopping = false;
  scripted::Scripts scripts;
  std::vector<Request> received;
  unsigned connections = 0;
  unsigned refused = 0;
  unsigned admit_left = ~0u;
  uint32_t refusal_reason = channel::kRefusedQuota;
  std::vector<int> open;  // the server thread's connections
  // A held answer: the hold_left-th request with hold_code waits, unanswered, until released.
  std::condition_variable hold_cv;
  uint32_t hold_code = 0;
  unsigned hold_left = 0;
  bool holding = false;
  bool released = false;

  void Serve();
  // Handles one packet on fd, with the lock held; false when the connection is to be closed.
  bool HandlePacket(int fd, std::unique_lock<std::mutex>& lock);
  // Waits until the server thread has taken up every connection and packet that has arrived.
  void Settle() const;
  void Start();  // listens on socket_path and starts the server thread
  void CloseAll();
};

bool ScriptedDevice::State::HandlePacket(int fd, std::unique_lock<std::mutex>& lock) {
  unsigned char packet[channel::kMaxRequestPacket + 1];
  ssize_t got;
  do {
    got = ::recv(fd, packet, sizeof(packet), MSG_DONTWAIT | MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (got <= 0) return false;
  std::size_t length = static_cast<std::size_t>(got);
  if (length < sizeof(channel::RequestHeader) || length > channel::kMaxRequestPacket) return false;
  uint32_t magic = channel::LoadLE32(&packet[0]);
  uint32_t in_len = channel::LoadLE32(&packet[8]);
  uint32_t out_len = channel::LoadLE32(&packet[12]);
  if (magic != channel::kRequestMagic || in_len > channel::kMaxPayload ||
      out_len > channel::kMaxPayload || length != sizeof(channel::RequestHeader) + in_len) {
    return false;
  }
  Request request;
  request.code = channel::LoadLE32(&packet[4]);
  request.out_len = out_len;
  request.input.assign(packet + sizeof(channel::RequestHeader), packet + length);

  received.push_back(request);
  Answer answer = scripts.For(request);
  if (hold_left > 0 && request.code == hold_code && --hold_left == 0) {
    holding = true;
    hold_cv.notify_all();
    hold_cv.wait(lock, [&] { return released || stopping; });
    holding = false;
  }

  std::vector<unsigned char> reply(sizeof(channel::AnswerHeader));
  channel::StoreLE32(&reply[0], channel::kAnswerMagic);
  switch (answer.kind) {
    case Answer::Kind::kSilent:
      return true;
    case Answer::Kind::kHangUp:
      return false;
    case Answer::Kind::kRefuse:
      channel::StoreLE32(&reply[4], 0);
      channel::StoreLE32(&reply[8], 0);
      break;
    case Answer::Kind::kNoOutput:
      channel::StoreLE32(&reply[4], 1);
      channel::StoreLE32(&reply[8], 0);
      break;
    case Answer::Kind::kReply:
    case Answer::Kind::kEchoIndex:
    case Answer::Kind::kOtherIndex: {
      std::vector<unsigned char> out = scripted::RecordOf(request, answer);
      channel::StoreLE32(&reply[4], 1);
      channel::StoreLE32(&reply[8], static_cast<uint32_t>(out.size()));
      reply.insert(reply.end(), out.begin(), out.end());
      break;
    }
  }
  ssize_t sent;
  do {
    sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(reply.size());
}

void ScriptedDevice::State::Serve() {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake[0], POLLIN, 0});
    fds.push_back({listen_fd, POLLIN, 0});
    {
      std::lock_guard lock(mutex);
      for (int fd : open) fds.push_back({fd, POLLIN, 0});
    }
    int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;  // told to stop
    // Each step is taken under the lock, from taking a packet off the socket to its effect on
    // the counts, so that Settle() never sees work that is neither pending nor counted.
    std::unique_lock lock(mutex);
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        const bool admit = admit_left > 0;
        if (admit && admit_left != ~0u) --admit_left;
        unsigned char admission[sizeof(channel::AdmissionPacket)];
        channel::StoreLE32(&admission[0], channel::kAdmissionMagic);
        channel::StoreLE32(&admission[4], admit ? 1 : 0);
        channel::StoreLE32(&admission[8], admit ? channel::kAdmitted : refusal_reason);
        bool greeted = ::send(fd, admission, sizeof(admission), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(sizeof(admission));
        if (admit && greeted) {
          ++connections;
          open.push_back(fd);
        } else {
          ++refused;
          ::close(fd);
        }
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      bool keep = (fds[i].revents & POLLIN) ? HandlePacket(fds[i].fd, lock) : false;
      if (!keep) {
        ::close(fds[i].fd);
        std::erase(open, fds[i].fd);
      }
    }
  }
}

void ScriptedDevice::State::Settle() const {
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (listen_fd < 0) return;
      std::vector<pollfd> fds;
      fds.push_back({listen_fd, POLLIN, 0});
      for (int fd : open) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 0) <= 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ScriptedDevice::State::CloseAll() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    hold_cv.notify_all();
  }
  if (server.joinable()) {
    char c = 0;
    ssize_t ignored = ::write(wake[1], &c, 1);
    (void)ignored;
    server.join();
  }
  std::lock_guard lock(mutex);
  for (int fd : open) ::close(fd);
  open.clear();
  if (listen_fd >= 0) {
    ::close(listen_fd);
    listen_fd = -1;
    ::unlink(socket_path.c_str());
  }
  for (int& fd : wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ScriptedDevice::State::Start() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof(address.sun_path)) {
    throw std::runtime_error("device socket path too long: " + socket_path);
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  stopping = false;
  listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd, 64) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    int error = errno;
    CloseAll();
    throw std::runtime_error(std::string("cannot serve the scripted device: ") +
                             std::strerror(error));
  }
  server = std::thread([this] { Serve(); });
}

ScriptedDevice::ScriptedDevice(const std::string& name) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.dir = MakeTempDirectory("qrngdev");
  s.socket_path = s.dir + "/" + name;
  if (const char* old = std::getenv("QRNG_DEVICE_DIR")) {
    s.had_env = true;
    s.old_env = old;
  }
  try {
    s.Start();
  } catch (...) {
    RemoveTree(s.dir);
    throw;
  }
  ::setenv("QRNG_DEVICE_DIR", s.dir.c_str(), 1);
}

void ScriptedDevice::Restart() {
  state_->CloseAll();
  state_->Start();
}

ScriptedDevice::~ScriptedDevice() {
  state_->CloseAll();
  if (state_->had_env) {
    ::setenv("QRNG_DEVICE_DIR", state_->old_env.c_str(), 1);
  } else {
    ::unsetenv("QRNG_DEVICE_DIR");
  }
  RemoveTree(state_->dir);
}

void ScriptedDevice::Script(uint32_t code, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.Set(code, answer);
}

void ScriptedDevice::Script(uint32_t code, uint32_t index, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.Set(code, index, answer);
}

void ScriptedDevice::Reset() {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  state_->scripts.Clear();
  state_->received.clear();
  state_->connections = 0;
  state_->refused = 0;
}

void ScriptedDevice::HoldAnswer(uint32_t code, unsigned nth) {
  std::lock_guard lock(state_->mutex);
  state_->hold_code = code;
  state_->hold_left = nth;
  state_->released = false;
}

bool ScriptedDevice::HoldingAnswer() const {
  std::lock_guard lock(state_->mutex);
  return state_->holding;
}

void ScriptedDevice::ReleaseAnswer() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->hold_cv.notify_all();
}

void ScriptedDevice::Stop() {
  state_->CloseAll();
}

std::string ScriptedDevice::Directory() const {
  return state_->dir;
}

void ScriptedDevice::RefuseConnectionsAfter(unsigned admitted, uint32_t reason) {
  std::lock_guard lock(state_->mutex);
  state_->admit_left = admitted;
  state_->refusal_reason = reason;
}

unsigned ScriptedDevice::Refused() const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  return state_->refused;
}

unsigned ScriptedDevice::Connections() const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

unsigned ScriptedDevice::OpenConnections() const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  return state_->open.size();
}

unsigned ScriptedDevice::Requests() const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  return state_->received.size();
}

unsigned ScriptedDevice::Requests(uint32_t code) const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  unsigned n = 0;
  for (const Request& r : state_->received) n += r.code == code;
  return n;
}

std::vector<Request> ScriptedDevice::Received() const {
  state_->Settle();
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

}  // namespace test_support
