// The daemon's log on standard error.
#include "qrngd/core/log.h"

#include <unistd.h>

#include <cerrno>

namespace qrngd {

void StderrLog::Line(const std::string& text) {
  std::string line = "qrngd: " + text + "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to; the daemon carries on
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace qrngd
