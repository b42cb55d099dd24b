// The channel's server side: the device socket in the device directory, one thread per
// connection, requests answered in order on each. Also the single-daemon rule: a second daemon
// for the same device is refused, and a socket left by a daemon that died is taken over.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qrngd/core/driver.h"
#include "qrngd/core/log.h"

namespace qrngd {

struct ServerConfig {
  std::string directory;  // the device directory
  std::string device = "QRNGDEV";
  std::size_t max_connections = 1024;
};

class Server {
 public:
  Server(Driver& driver, Log& log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the directory when it is missing (0755 for root, else 0700) and the listening socket
  // (0666 for root, else 0600). False with *error when the directory is not safe to serve in,
  // another daemon serves the device, or the socket cannot be made.
  bool Open(const ServerConfig& config, std::string* error);

  // Serves until Stop; then ends every connection and waits for their threads.
  void Run();

  // Ends Run. Safe from any thread and from a signal handler.
  void Stop();

  const std::string& socket_path() const { return socket_path_; }
  // Connections being served now.
  std::size_t connections() const { return live_.load(); }

 private:
  struct Connection {
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void Serve(Connection* connection);
  void ReapFinished();
  void EndAllConnections();
  void RemoveSocket();

  Driver& driver_;
  Log& log_;
  std::size_t max_connections_ = 0;
  std::string socket_path_;
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int stop_fd_ = -1;
  dev_t socket_dev_ = 0;
  ino_t socket_ino_ = 0;

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::atomic<std::size_t> live_{0};
};

// Asks the daemon at path for its total of random-number requests: true when a well-formed
// answer came within timeout_ms.
bool ProbeDevice(const std::string& path, int timeout_ms, uint32_t* random_requests,
                 std::string* error);

}  // namespace qrngd
