// The options every Probix program answers: --help prints the program's text and --version its
// version, both on standard output with exit status 0; any other option gets a short usage on
// standard error and exit status 2. Read with getopt_long before the program opens a window, so
// neither needs a display.
#pragma once

namespace tools {

struct ProgramText {
  const char* name;   // the program's name, as it prints it
  const char* usage;  // one line, without "Usage: NAME", e.g. "[FILE [CONTEXT]]"
  const char* help;   // the lines after the usage line that --help prints, before the lines of
                      // --help and --version themselves
  bool operands;      // whether the program takes operands after its options
};

// Reads argv's options. Returns -1 when the program goes on, with *first_operand set to the index
// of its first operand (argc when there is none); otherwise the status to exit with, after the
// text has been printed.
int ReadStandardOptions(int argc, char** argv, const ProgramText& text, int* first_operand);

}  // namespace tools
