// --help, --version and the refusal of other options, with getopt_long.
#include "tools/common/StandardOptions.h"

#include <getopt.h>

#include <cstdio>

#include "probix/version.h"

namespace tools {

namespace {

// The lines every program's --help ends with.
constexpr const char* kStandardHelp =
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n";

void PrintUsageHint(const ProgramText& text) {
  std::fprintf(stderr, "Usage: %s %s\nTry '%s --help' for more information.\n", text.name,
               text.usage, text.name);
}

}  // namespace

int ReadStandardOptions(int argc, char** argv, const ProgramText& text, int* first_operand) {
  static const option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // "+": options end at the first operand, so operands that begin with "-" after it (parts of a
  // file name) stay operands. ":" quiet, so that the message names the program, not argv[0].
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "+:", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        std::printf("Usage: %s %s\n%s%s", text.name, text.usage, text.help, kStandardHelp);
        return 0;
      case 'V':
        std::printf("%s (Probix) %s\n", text.name, PROBIX_VERSION);
        return 0;
      default:
        // A long option (unknown, or --help/--version given a value) leaves optopt 0 or its
        // own value; a short one leaves its letter.
        if (optopt != 0 && optopt != 'h' && optopt != 'V')
          std::fprintf(stderr, "%s: unknown option '-%c'\n", text.name, optopt);
        else
          std::fprintf(stderr, "%s: unknown option '%s'\n", text.name, argv[optind - 1]);
        PrintUsageHint(text);
        return 2;
    }
  }
  if (!text.operands && optind < argc) {
    std::fprintf(stderr, "%s: takes no arguments, not '%s'\n", text.name, argv[optind]);
    PrintUsageHint(text);
    return 2;
  }
  *first_operand = optind;
  optind = 1;
  return -1;
}

}  // namespace tools
