// The metrics file: an exposition rewritten in place so that a reader (node_exporter's textfile
// collector) only ever sees a whole one, every interval and a last time when the daemon ends.
// Metrics are auxiliary: a file that cannot be written is logged once and the daemon serves on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "qrngd/core/log.h"

namespace qrngd {

// Writes text to a new file beside path (a hidden name the collector ignores), flushes it to
// the disk and renames it over path. False with *error, leaving path as it was, on failure.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error);

class MetricsWriter {
 public:
  // render gives the exposition to write; it is called from the writer's thread.
  MetricsWriter(std::string path, std::chrono::milliseconds interval,
                std::function<std::string()> render, Log& log);
  ~MetricsWriter();
  MetricsWriter(const MetricsWriter&) = delete;
  MetricsWriter& operator=(const MetricsWriter&) = delete;

  // Writes the file now and then every interval until Stop.
  void Start();
  // Ends the rewriting and writes the file a last time.
  void Stop();
  // One rewrite; false when it failed (logged when the one before had not failed).
  bool WriteNow();

 private:
  void Loop();

  const std::string path_;
  const std::chrono::milliseconds interval_;
  const std::function<std::string()> render_;
  Log& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool failing_ = false;
  std::thread thread_;
};

}  // namespace qrngd
