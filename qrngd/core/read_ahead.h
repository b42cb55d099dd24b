// A source read from a file descriptor (the kernel's /dev/hwrng, a file to replay) by a thread
// of its own into a pool, so that a request takes words that are already there instead of
// waiting for a slow device. Every byte read is handed out once; at the end of a file the
// source fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "qrngd/core/source.h"

namespace qrngd {

class ReadAheadSource : public Source {
 public:
  // Takes over fd. capacity: bytes kept ready; wait: how long Fill waits for missing bytes.
  ReadAheadSource(int fd, std::string name, bool hardware, std::size_t capacity = 64 * 1024,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(3000));
  ~ReadAheadSource() override;

  std::string name() const override { return name_; }
  bool hardware() const override { return hardware_; }
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override;

  // Bytes ready now (for tests and the start-up line).
  std::size_t ready() const;

 private:
  void ReadLoop();

  const int fd_;
  const std::string name_;
  const bool hardware_;
  const std::chrono::milliseconds wait_;

  mutable std::mutex mutex_;
  std::condition_variable data_ready_;
  std::condition_variable space_free_;
  std::vector<unsigned char> ring_;
  std::size_t head_ = 0;  // first byte ready
  std::size_t size_ = 0;  // bytes ready
  std::string error_;     // set while reading fails or the file has ended
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace qrngd
