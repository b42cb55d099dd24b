// The daemon's command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qrngd {

struct Options {
  std::string source;            // "" chooses the default, auto
  std::string device_directory;  // "" uses the device directory of the channel
  std::string user;              // run as this user once the source is open (root only)
  std::size_t max_connections = 1024;
  // Connections one user may hold at once (root is not limited).
  std::size_t max_connections_per_user = 64;
  // The entropy in bits per byte that the health tests take the source to have; none: the
  // source's own claim.
  std::optional<double> entropy_per_byte;
  std::string metrics_file;  // "" writes no metrics
  unsigned metrics_interval_seconds = 15;
  bool disabled = false;
  bool no_rng = false;
  bool probe = false;
  bool help = false;
  bool version = false;
};

// The options, or nothing with *error for an unknown option or a missing or bad value.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

// The --help text.
extern const char* const kUsage;
// The short usage that follows a mistake on the command line.
extern const char* const kShortUsage;
// The --version text.
extern const char* const kVersionText;

}  // namespace qrngd
