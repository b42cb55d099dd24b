// probix's command line. The program takes no options but --help and --version, which print and
// exit before anything of the program has run: no window, no display, no log. Any other option
// or argument gets a short usage and exit status 2.
//
// The program's global objects (Globals.cpp) open the log and look for the driver while they are
// constructed, before main. So the options are read earlier still: from a constructor of the
// first priority, which the linker places ahead of every ordinary static constructor and which the
// C library calls with the program's arguments.
#include <cstdlib>

#include "tools/common/StandardOptions.h"

namespace {

const tools::ProgramText kText = {
    "probix", "[--help | --version]",
    "Checks the QRNGDEV random-number device through its driver, in a window of three pages:\n"
    "Product (the driver and its RNGs), RNG Tests (random numbers and the FIPS 140-2 test)\n"
    "and About. It reads and writes Probix.ini and Probix.log in the current folder; the driver\n"
    "daemon qrngd serves the device.\n"
    "\n",
    false};

__attribute__((constructor(101))) void ReadCommandLine(int argc, char** argv, char**) {
  int first = 0;
  if (argv == nullptr) return;
  if (int status = tools::ReadStandardOptions(argc, argv, kText, &first); status >= 0)
    std::exit(status);
}

}  // namespace
