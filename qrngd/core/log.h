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

// "qrngd: TEXT" on standard error, each line in one write so lines of threads never mix. When
// standard error is the journal's stream (JOURNAL_STREAM names its device and inode), each line
// starts with its syslog priority as "<N>", which the journal takes off and keeps.
class StderrLog : public Log {
 public:
  StderrLog();
  void Line(const std::string& text) override;

 private:
  bool journal_;
};

// The syslog priority of a daemon line (3 error, 4 warning, 5 notice, 6 info), read from how the
// line begins; lines of no known kind are info.
int LinePriority(const std::string& text);

// Whether the JOURNAL_STREAM value "DEVICE:INODE" names the file that fd is open on.
bool IsJournalStream(const char* journal_stream, int fd);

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
