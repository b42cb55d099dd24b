// Device socket, the workers and their connections, the limits, and the probe.
#include "qrngd/core/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/channel/device_path.h"
#include "platform/channel/format.h"

namespace qrngd {
namespace {

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// The directory exists (made here when missing) and only its owner, this user or root, can
// change what lies in it.
bool PrepareDirectory(const std::string& dir, std::string* error) {
  bool root = ::geteuid() == 0;
  mode_t mode = root ? 0755 : 0700;
  if (::mkdir(dir.c_str(), mode) == 0) {
    // The umask may have taken rights away that clients need.
    if (::chmod(dir.c_str(), mode) != 0) {
      *error = Errno("cannot set the rights of " + dir);
      return false;
    }
    return true;
  }
  if (errno != EEXIST) {
    *error = Errno("cannot create the device directory " + dir);
    return false;
  }
  switch (channel::CheckDirectory(dir, ::geteuid())) {
    case channel::DirectoryCheck::kTrusted:
      return true;
    case channel::DirectoryCheck::kLink:
      *error = "the device directory " + dir +
               " is a symbolic link: give the directory itself, not a link to it";
      return false;
    case channel::DirectoryCheck::kMissing:
    case channel::DirectoryCheck::kNotADirectory:
      *error = dir + " is not a directory";
      return false;
    case channel::DirectoryCheck::kOthersCanWrite:
      break;
  }
  *error = "the device directory " + dir +
           " is not safe to serve in: it must belong to this user or root and must not be "
           "writable by group or others";
  return false;
}

// Tags of the descriptors in the epoll sets that are not connections.
char kStopTag;
char kListenTag;

// Ready connections a worker takes in one turn; each gets one request answered per turn.
constexpr int kEventsPerTurn = 64;

std::size_t DefaultWorkers() {
  std::size_t cpus = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(2 * cpus, 8, 64);
}

void Pause(int ms) {
  ::poll(nullptr, 0, ms);
}

}  // namespace

Server::Server(Driver& driver, Log& log) : driver_(driver), log_(log) {}

Server::~Server() {
  EndAllConnections();
  RemoveSocket();
  for (auto& worker : workers_list_) {
    if (worker->epoll_fd >= 0) ::close(worker->epoll_fd);
  }
  if (accept_epoll_fd_ >= 0) ::close(accept_epoll_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock after the socket is gone
}

bool Server::Open(const ServerConfig& config, std::string* error) {
  max_connections_ = config.max_connections;
  max_per_user_ = config.max_connections_per_user;
  workers_ = config.workers != 0 ? config.workers : DefaultWorkers();
  clock_ = config.clock ? config.clock : [] { return std::chrono::steady_clock::now(); };
  if (!PrepareDirectory(config.directory, error)) return false;
  socket_path_ = config.directory + "/" + config.device;
  sockaddr_un address;
  if (!MakeAddress(socket_path_, &address)) {
    *error = "the socket path " + socket_path_ + " is too long";
    return false;
  }

  // The lock settles a race of two daemons starting at once; the connect below finds a peer
  // that serves the device without taking the lock.
  std::string lock_path = socket_path_ + ".lock";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    *error = Errno("cannot open " + lock_path);
    return false;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "another qrngd already serves " + socket_path_
                                  : Errno("cannot lock " + lock_path);
    return false;
  }

  struct stat st {};
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = socket_path_ + " exists and is not a socket; remove it to serve the device";
      return false;
    }
    int peer = ConnectTo(socket_path_);
    if (peer >= 0) {
      ::close(peer);
      *error = "another daemon already serves " + socket_path_;
      return false;
    }
    if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
      *error = Errno("cannot remove the stale socket " + socket_path_);
      return false;
    }
    log_.Line("took over the stale socket " + socket_path_);
  }

  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) {
    *error = Errno("cannot create a socket");
    return false;
  }
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = Errno("cannot bind " + socket_path_);
    return false;
  }
  if (::lstat(socket_path_.c_str(), &st) != 0) {
    *error = Errno("cannot find the new socket " + socket_path_);
    return false;
  }
  socket_dev_ = st.st_dev;
  socket_ino_ = st.st_ino;
  if (::chmod(socket_path_.c_str(), ::geteuid() == 0 ? 0666 : 0600) != 0) {
    *error = Errno("cannot set the rights of " + socket_path_);
    return false;
  }
  if (::listen(listen_fd_, SOMAXCONN) != 0) {
    *error = Errno("cannot listen on " + socket_path_);
    return false;
  }
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    *error = Errno("cannot create an event");
    return false;
  }
  // The stop event stays readable once written, so that it wakes every thread.
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.ptr = &kStopTag;
  accept_epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (accept_epoll_fd_ < 0) {
    *error = Errno("cannot create an epoll set");
    return false;
  }
  epoll_event listen{};
  listen.events = EPOLLIN;
  listen.data.ptr = &kListenTag;
  if (::epoll_ctl(accept_epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &stop) != 0 ||
      ::epoll_ctl(accept_epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &listen) != 0) {
    *error = Errno("cannot watch the socket");
    return false;
  }
  for (std::size_t i = 0; i < workers_; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (worker->epoll_fd < 0) {
      *error = Errno("cannot create an epoll set");
      return false;
    }
    if (::epoll_ctl(worker->epoll_fd, EPOLL_CTL_ADD, stop_fd_, &stop) != 0) {
      *error = Errno("cannot watch the stop event");
      ::close(worker->epoll_fd);
      return false;
    }
    workers_list_.push_back(std::move(worker));
  }
  return true;
}

void Server::Stop() {
  if (stop_fd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
}

void Server::Run() {
  if (listen_fd_ < 0 || accept_epoll_fd_ < 0) return;
  for (auto& worker : workers_list_) {
    try {
      Worker* raw = worker.get();
      worker->thread = std::thread([this, raw] { Work(raw); });
    } catch (const std::system_error&) {
      break;  // fewer workers serve as well, only less at once
    }
    ++running_;
  }
  while (running_ > 0) {
    epoll_event event{};
    int ready = ::epoll_wait(accept_epoll_fd_, &event, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || event.data.ptr == &kStopTag) break;
    if (ready > 0) AcceptWaiting();
  }
  for (std::size_t i = 0; i < running_; ++i) workers_list_[i]->thread.join();
  RemoveSocket();
  EndAllConnections();
}

void Server::Work(Worker* worker) {
  epoll_event events[kEventsPerTurn];
  for (;;) {
    int ready = ::epoll_wait(worker->epoll_fd, events, kEventsPerTurn, -1);
    if (ready < 0 && errno != EINTR) return;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.ptr == &kStopTag) return;
    }
    for (int i = 0; i < ready; ++i) {
      auto* connection = static_cast<Connection*>(events[i].data.ptr);
      Next next = Serve(connection, events[i].events);
      if (next == Next::kEnd) {
        End(connection);
        continue;
      }
      // Level-triggered: a connection with more requests waiting is ready again next turn.
      bool writing = next == Next::kWrite;
      if (writing == connection->writing) continue;
      epoll_event event{};
      event.events = writing ? EPOLLOUT : EPOLLIN;
      event.data.ptr = connection;
      if (::epoll_ctl(worker->epoll_fd, EPOLL_CTL_MOD, connection->fd, &event) != 0) {
        End(connection);
        continue;
      }
      connection->writing = writing;
    }
  }
}

void Server::AcceptWaiting() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      Admit(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE) {
      // Left in the queue, the connection would wait there with its client blocked; closed,
      // the client learns at once that it was not taken.
      if (spare_.Shed(listen_fd_)) continue;
      Pause(10);  // no spare to be had: give connections a moment to end instead of spinning
    } else if (errno == ENOBUFS || errno == ENOMEM) {
      Pause(10);
    }
    return;  // EAGAIN: the queue is empty
  }
}

void Server::Admit(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // A peer whose credentials cannot be read shares one quota with every other such peer.
  uid_t uid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.uid
                                                                           : static_cast<uid_t>(-1);
  bool log_quota = false;
  bool refused = false;
  {
    std::lock_guard lock(connections_mutex_);
    std::optional<Refusal> refusal;
    if (connections_.size() >= max_connections_) {
      refusal = Refusal::kMaxClients;
    } else if (uid != 0 && max_per_user_ != 0 && per_user_[uid] >= max_per_user_) {
      refusal = Refusal::kPerUser;
      auto now = clock_();
      auto logged = quota_logged_.find(uid);
      if (logged == quota_logged_.end() || now - logged->second >= std::chrono::minutes(1)) {
        quota_logged_[uid] = now;
        log_quota = true;
      }
    }
    if (refusal) {
      refused_[static_cast<std::size_t>(*refusal)].fetch_add(1, std::memory_order_relaxed);
      refused = true;
    } else {
      // The worker with the fewest connections takes it; adding it to the worker's set is the
      // last this thread does with it.
      Worker* worker = workers_list_[0].get();
      for (std::size_t i = 1; i < running_; ++i) {
        if (workers_list_[i]->connections.load(std::memory_order_relaxed) <
            worker->connections.load(std::memory_order_relaxed)) {
          worker = workers_list_[i].get();
        }
      }
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->uid = uid;
      connection->worker = worker;
      Connection* raw = connection.get();
      ++per_user_[uid];
      connections_.emplace(raw, std::move(connection));
      live_.fetch_add(1, std::memory_order_relaxed);
      worker->connections.fetch_add(1, std::memory_order_relaxed);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.ptr = raw;
      if (::epoll_ctl(worker->epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
        // Cannot be watched: the client sees the connection end.
        --per_user_[uid];
        worker->connections.fetch_sub(1, std::memory_order_relaxed);
        live_.fetch_sub(1, std::memory_order_relaxed);
        connections_.erase(raw);
        ::close(fd);
      }
    }
    if (per_user_.count(uid) != 0 && per_user_[uid] == 0) per_user_.erase(uid);
  }
  if (log_quota) {
    log_.Line("uid " + std::to_string(uid) + " is over its quota of " +
              std::to_string(max_per_user_) +
              " connections: its new connections are closed (logged at most once a minute)");
  }
  // Closed last, so that what the client sees is already counted and logged.
  if (refused) ::close(fd);
}

Server::Next Server::Serve(Connection* connection, uint32_t events) {
  const int fd = connection->fd;
  if (!connection->pending.empty()) {
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return Next::kWrite;
    ssize_t sent = ::send(fd, connection->pending.data(), connection->pending.size(),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return Next::kWrite;
    if (sent != static_cast<ssize_t>(connection->pending.size())) return Next::kEnd;
    connection->pending.clear();
    return Next::kRead;
  }
  // One request per turn: the worker's other ready connections come first, then this one again
  // when more is waiting. One byte more than the largest request, so an oversized packet shows.
  unsigned char packet[channel::kMaxRequestPacket + 1];
  ssize_t got;
  do {
    got = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && errno == EAGAIN) return Next::kRead;
  if (got <= 0) return Next::kEnd;
  std::optional<Request> request = DecodeRequest(packet, static_cast<std::size_t>(got));
  if (!request) return Next::kEnd;  // not a request: this connection ends, the others go on
  std::vector<unsigned char> answer = driver_.Answer(*request);
  ssize_t sent;
  do {
    sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && errno == EAGAIN) {
    // The peer reads no answers: keep this one and read no more requests until it has room.
    connection->pending = std::move(answer);
    return Next::kWrite;
  }
  if (sent != static_cast<ssize_t>(answer.size())) return Next::kEnd;
  return Next::kRead;
}

void Server::End(Connection* connection) {
  std::lock_guard lock(connections_mutex_);
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  auto user = per_user_.find(connection->uid);
  if (user != per_user_.end() && --user->second == 0) per_user_.erase(user);
  connection->worker->connections.fetch_sub(1, std::memory_order_relaxed);
  ::close(connection->fd);  // also takes it out of the epoll set
  connections_.erase(it);
  live_.fetch_sub(1, std::memory_order_relaxed);
}

void Server::EndAllConnections() {
  std::lock_guard lock(connections_mutex_);
  for (auto& [raw, connection] : connections_) {
    ::shutdown(connection->fd, SHUT_RDWR);
    ::close(connection->fd);
  }
  live_.fetch_sub(connections_.size(), std::memory_order_relaxed);
  connections_.clear();
  per_user_.clear();
}

void Server::RemoveSocket() {
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);
  listen_fd_ = -1;
  // Only the socket this server made: another daemon may have replaced it meanwhile.
  struct stat st {};
  if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ &&
      st.st_ino == socket_ino_) {
    if (::unlink(socket_path_.c_str()) != 0) {
      log_.Line(Errno("cannot remove " + socket_path_));
    }
  }
}

bool ProbeDevice(const std::string& path, int timeout_ms, uint32_t* random_requests,
                 std::string* error) {
  int fd = ConnectTo(path);
  if (fd < 0) {
    *error = Errno("cannot connect to " + path);
    return false;
  }
  unsigned char request[sizeof(channel::RequestHeader) + sizeof(QrnIndexRequest)] = {};
  channel::StoreLE32(request, channel::kRequestMagic);
  channel::StoreLE32(request + 4, IOCTL_QRN_GET_STATISTIC);
  channel::StoreLE32(request + 8, sizeof(QrnIndexRequest));
  channel::StoreLE32(request + 12, sizeof(QrnIndexRequest));
  channel::StoreLE32(request + 16, QRN_ERR_UNKNOWN);
  channel::StoreLE32(request + 20, QRN_GETRANDOMNUMBER);
  bool ok = false;
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    *error = Errno("cannot send to " + path);
  } else {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    unsigned char answer[channel::kMaxAnswerPacket + 1];
    ssize_t got = ready > 0 ? ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) : -1;
    if (ready == 0) {
      *error = "no answer from " + path;
    } else if (got !=
                   static_cast<ssize_t>(sizeof(channel::AnswerHeader) + sizeof(QrnIndexRequest)) ||
               channel::LoadLE32(answer) != channel::kAnswerMagic ||
               channel::LoadLE32(answer + 4) != 1 ||
               channel::LoadLE32(answer + 8) != sizeof(QrnIndexRequest) ||
               channel::LoadLE32(answer + 12) != QRN_SUCCESS) {
      *error = "no well-formed answer from " + path;
    } else {
      *random_requests = channel::LoadLE32(answer + 12 + 8);
      ok = true;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace qrngd
