// The read-ahead pool of a descriptor-based source.
#include "qrngd/core/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qrngd {
namespace {

// Small reads keep a slow device from holding the reader long, so it stops promptly.
constexpr std::size_t kReadChunk = 512;
constexpr auto kRetryAfterError = std::chrono::milliseconds(200);
constexpr auto kRetryWhenEmpty = std::chrono::milliseconds(5);

}  // namespace

ReadAheadSource::ReadAheadSource(int fd, std::string name, bool hardware, std::size_t capacity,
                                 std::chrono::milliseconds wait)
    : fd_(fd),
      name_(std::move(name)),
      hardware_(hardware),
      wait_(wait),
      ring_(std::max(capacity, kReadChunk)) {
  reader_ = std::thread([this] { ReadLoop(); });
}

ReadAheadSource::~ReadAheadSource() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  space_free_.notify_all();
  data_ready_.notify_all();
  reader_.join();
  ::close(fd_);
}

std::size_t ReadAheadSource::ready() const {
  std::lock_guard lock(mutex_);
  return size_;
}

bool ReadAheadSource::Fill(uint32_t* words, std::size_t count, std::string* error) {
  std::size_t need = count * 4;
  if (need > ring_.size()) {
    *error = "request larger than the pool";
    return false;
  }
  std::unique_lock lock(mutex_);
  bool ready =
      data_ready_.wait_for(lock, wait_, [&] { return size_ >= need || !error_.empty() || stop_; });
  if (size_ < need) {
    *error = !error_.empty() ? error_ : ready ? "stopping" : "timed out waiting for data";
    return false;
  }
  auto* out = reinterpret_cast<unsigned char*>(words);
  std::size_t first = std::min(need, ring_.size() - head_);
  std::memcpy(out, &ring_[head_], first);
  std::memcpy(out + first, &ring_[0], need - first);
  head_ = (head_ + need) % ring_.size();
  size_ -= need;
  lock.unlock();
  space_free_.notify_one();
  return true;
}

void ReadAheadSource::ReadLoop() {
  unsigned char chunk[kReadChunk];
  std::unique_lock lock(mutex_);
  for (;;) {
    space_free_.wait(lock, [&] { return stop_ || ring_.size() - size_ >= kReadChunk; });
    if (stop_) return;
    lock.unlock();
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    int read_errno = errno;
    lock.lock();
    if (stop_) return;
    if (got > 0) {
      std::size_t n = static_cast<std::size_t>(got);
      std::size_t tail = (head_ + size_) % ring_.size();
      std::size_t first = std::min(n, ring_.size() - tail);
      std::memcpy(&ring_[tail], chunk, first);
      std::memcpy(&ring_[0], chunk + first, n - first);
      size_ += n;
      error_.clear();
      data_ready_.notify_all();
      continue;
    }
    if (got < 0 && read_errno == EINTR) continue;
    if (got < 0 && read_errno == EAGAIN) {
      space_free_.wait_for(lock, kRetryWhenEmpty, [&] { return stop_; });
      continue;
    }
    error_ = got == 0 ? "end of data" : std::string("read failed: ") + std::strerror(read_errno);
    data_ready_.notify_all();
    space_free_.wait_for(lock, kRetryAfterError, [&] { return stop_; });
  }
}

}  // namespace qrngd
