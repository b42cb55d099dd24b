// Parsing of the daemon's command line.
#include "qrngd/core/options.h"

#include <cerrno>
#include <cstdlib>

namespace qrngd {

const char* const kUsage =
    "Usage: qrngd [OPTION]...\n"
    "Serves the random-number device QRNGDEV on a local socket in the device directory, in the\n"
    "foreground, logging to standard error. SIGTERM or SIGINT ends it.\n"
    "\n"
    "  --source NAME       where random numbers come from:\n"
    "                        rdrand       the CPU's RDRAND (the default where the CPU has it)\n"
    "                        rdseed       the CPU's RDSEED\n"
    "                        hwrng[:PATH] the kernel's hardware generator (/dev/hwrng), read "
    "ahead\n"
    "                        getrandom    the kernel's generator (a software source; the default\n"
    "                                     when the machine has no hardware source)\n"
    "                        file:PATH    the bytes of a file, once, for reproducible runs\n"
    "                        stuck        one constant word (a faulty source)\n"
    "                        biased:P     each bit 1 with probability P (a faulty source)\n"
    "  --disabled          serve the RNG as disabled\n"
    "  --no-rng            serve a device without an RNG\n"
    "  --device-dir DIR    the device directory (default: QRNG_DEVICE_DIR, else /run/qrng when\n"
    "                      it exists, else $XDG_RUNTIME_DIR/qrng, else /tmp/qrng-UID)\n"
    "  --user NAME         when started as root, run as this user once the source and the\n"
    "                      socket are open\n"
    "  --max-clients N     connections served at once (default 1024); more are closed at once\n"
    "  --max-clients-per-user N\n"
    "                      connections one user may hold at once (default 64; root has no\n"
    "                      limit); more are closed at once\n"
    "  --metrics-file PATH write metrics in Prometheus' text format to PATH, replaced whole\n"
    "                      every interval and when the daemon ends\n"
    "  --metrics-interval SECONDS\n"
    "                      how often the metrics file is rewritten (default 15)\n"
    "  --probe             do not serve: exit 0 when a daemon already answers on the device,\n"
    "                      1 otherwise, printing one line\n"
    "  --help              print this text\n";

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Both "--name value" and "--name=value".
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      *error = "option " + name + " needs a value";
      return std::nullopt;
    };
    auto flag = [&](bool* target) {
      if (inline_value) {
        *error = "option " + name + " takes no value";
        return false;
      }
      *target = true;
      return true;
    };
    if (name == "--source" || name == "--device-dir" || name == "--user" ||
        name == "--max-clients" || name == "--max-clients-per-user" || name == "--metrics-file" ||
        name == "--metrics-interval") {
      auto v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        *error = "option " + name + " needs a value";
        return std::nullopt;
      }
      if (name == "--source") options.source = *v;
      if (name == "--device-dir") options.device_directory = *v;
      if (name == "--user") options.user = *v;
      if (name == "--metrics-file") options.metrics_file = *v;
      if (name == "--max-clients" || name == "--max-clients-per-user" ||
          name == "--metrics-interval") {
        const unsigned long most = name == "--metrics-interval" ? 86400 : 100000;
        char* end = nullptr;
        errno = 0;
        unsigned long n = std::strtoul(v->c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || n == 0 || n > most || (*v)[0] == '-') {
          *error =
              name + " needs a number from 1 to " + std::to_string(most) + ", not \"" + *v + "\"";
          return std::nullopt;
        }
        if (name == "--max-clients") options.max_connections = n;
        if (name == "--max-clients-per-user") options.max_connections_per_user = n;
        if (name == "--metrics-interval") options.metrics_interval_seconds = n;
      }
    } else if (name == "--disabled") {
      if (!flag(&options.disabled)) return std::nullopt;
    } else if (name == "--no-rng") {
      if (!flag(&options.no_rng)) return std::nullopt;
    } else if (name == "--probe") {
      if (!flag(&options.probe)) return std::nullopt;
    } else if (name == "--help" || name == "-h") {
      if (!flag(&options.help)) return std::nullopt;
    } else {
      *error = "unknown option \"" + arg + "\"";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace qrngd
