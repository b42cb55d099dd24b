// Where the daemon's log lines go: standard error in the daemon, a recorder in tests. A line is
// written for a start, a self-test, a source failure and a change of the error state, never for
// a single request.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qrngd {

class Log {
 public:
  virtual ~Log() = default;
  // One line, without its line end. Safe to call from any thread.
  virtual void Line(const std::string& text) = 0;
};

// "qrngd: TEXT" on standard error, each line in one write so lines of threads never mix.
class StderrLog : public Log {
 public:
  void Line(const std::string& text) override;
};

// Keeps the lines for a test to look at.
class RecordingLog : public Log {
 public:
  void Line(const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace qrngd
