// Writing the metrics file aside and renaming it into place.
#include "qrngd/core/metrics_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qrngd {

bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // In the same folder, so the rename is atomic; the leading dot and the suffix keep the
  // collector, which reads only names ending in ".prom", from reading it half-written.
  std::string pattern = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Readable by the collector, which runs as another user. The data reaches the disk before
  // the name does, so that a crash leaves the old file or the new one, never an empty one.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fdatasync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(name.data(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  ::unlink(name.data());
  *error = std::strerror(saved);
  return false;
}

MetricsWriter::MetricsWriter(std::string path, std::chrono::milliseconds interval,
                             std::function<std::string()> render, Log& log)
    : path_(std::move(path)), interval_(interval), render_(std::move(render)), log_(log) {}

MetricsWriter::~MetricsWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MetricsWriter::Start() {
  WriteNow();
  thread_ = std::thread([this] { Loop(); });
}

void MetricsWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  WriteNow();
}

void MetricsWriter::Loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (wake_.wait_for(lock, interval_, [this] { return stop_; })) break;
    lock.unlock();
    WriteNow();
    lock.lock();
  }
}

bool MetricsWriter::WriteNow() {
  std::string error;
  bool ok = ReplaceFile(path_, render_(), &error);
  // Only the writer's thread or, once it has ended, Stop writes: failing_ needs no lock.
  if (!ok && !failing_) {
    log_.Line("cannot write the metrics file " + path_ + ": " + error +
              " (serving goes on; logged again only after a write has worked)");
  }
  failing_ = !ok;
  return ok;
}

}  // namespace qrngd
