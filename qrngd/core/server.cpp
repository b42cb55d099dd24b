// Device socket, connections and the probe.
#include "qrngd/core/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

ssize_t SendAll(int fd, const std::vector<unsigned char>& packet) {
  ssize_t sent;
  do {
    sent = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

}  // namespace

Server::Server(Driver& driver, Log& log) : driver_(driver), log_(log) {}

Server::~Server() {
  EndAllConnections();
  RemoveSocket();
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock after the socket is gone
}

bool Server::Open(const ServerConfig& config, std::string* error) {
  max_connections_ = config.max_connections;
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
  return true;
}

void Server::Stop() {
  if (stop_fd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
}

void Server::Run() {
  if (listen_fd_ < 0 || stop_fd_ < 0) return;
  for (;;) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // The timeout only paces the joining of finished connection threads.
    int ready = ::poll(fds, 2, 500);
    ReapFinished();
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: wait a moment for connections to end instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::poll(fds, 1, 50);
      }
      continue;
    }
    if (live_.load() >= max_connections_) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    std::lock_guard lock(connections_mutex_);
    live_.fetch_add(1);  // before the thread, which may be done before this loop goes on
    try {
      raw->thread = std::thread([this, raw] { Serve(raw); });
    } catch (const std::system_error&) {
      live_.fetch_sub(1);
      ::close(fd);  // no thread to serve it; the client sees the connection end
      continue;
    }
    connections_.push_back(std::move(connection));
  }
  RemoveSocket();
  EndAllConnections();
}

void Server::Serve(Connection* connection) {
  // One byte more than the largest request, so that an oversized packet shows as one.
  unsigned char packet[channel::kMaxRequestPacket + 1];
  for (;;) {
    ssize_t got;
    do {
      got = ::recv(connection->fd, packet, sizeof packet, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    std::optional<Request> request = DecodeRequest(packet, static_cast<std::size_t>(got));
    if (!request) break;  // not a request: this connection ends, the others go on
    std::vector<unsigned char> answer = driver_.Answer(*request);
    if (SendAll(connection->fd, answer) != static_cast<ssize_t>(answer.size())) break;
  }
  ::shutdown(connection->fd, SHUT_RDWR);
  live_.fetch_sub(1);
  connection->done.store(true);
}

void Server::ReapFinished() {
  std::lock_guard lock(connections_mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      ::close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::EndAllConnections() {
  std::lock_guard lock(connections_mutex_);
  // A thread blocked in recv or send returns once its socket is shut down.
  for (auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  for (auto& connection : connections_) {
    connection->thread.join();
    ::close(connection->fd);
  }
  connections_.clear();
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
