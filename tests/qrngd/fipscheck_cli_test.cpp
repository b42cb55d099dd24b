// The fipscheck program's command line, and its lines from a large file (read by its workers)
// against the same bytes from a pipe (read as they come).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "probix/version.h"

#include "tests/qrngd/process.h"
#include "tests/support/TempWorkingDir.h"

namespace {

using test_support::Process;

constexpr const char* kShortUsage =
    "Usage: fipscheck [--quiet] < DATA\n"
    "Try 'fipscheck --help' for more information.\n";

std::string WriteStream(const std::string& path, std::size_t blocks) {
  std::mt19937 rng(7);
  std::vector<char> data(4 + blocks * 2500 + 10);
  for (auto& b : data) b = static_cast<char>(rng());
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  return path;
}

TEST(FipscheckCommandLine, OptionsAndUsage) {
  test_support::TempDir temp;
  std::string block = WriteStream(temp.Path() + "/block", 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // what standard output starts with
    std::string err;        // all of standard error
  };
  const std::string unknown = "fipscheck: unknown option: ";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: fipscheck [--quiet] < DATA\nRuns the FIPS", ""},
      {{"-h"}, 0, "Usage: fipscheck [--quiet] < DATA\nRuns the FIPS", ""},
      {{"--version"}, 0, std::string("fipscheck (Probix) ") + PROBIX_VERSION + "\n", ""},
      {{"--quiet"}, 0, "fipscheck: bits received from input: 20112\n", ""},
      {{"-q"}, 0, "fipscheck: bits received from input: 20112\n", ""},
      {{}, 0, "0 0 pass\n", ""},
      {{"--nonsense"}, 2, "", unknown + "--nonsense\n" + kShortUsage},
      {{"-x"}, 2, "", unknown + "-x\n" + kShortUsage},
      {{"-qx"}, 2, "", unknown + "-x\n" + kShortUsage},
      {{"--quiet=yes"}, 2, "", unknown + "--quiet=yes\n" + kShortUsage},
      {{"--version", "extra"}, 0, "fipscheck (Probix) ", ""},
      {{"extra"}, 2, "", unknown + "extra\n" + kShortUsage},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    Process p(FIPSCHECK_PATH, c.args, temp.Path(), block);
    EXPECT_EQ(p.Wait(), c.status);
    EXPECT_EQ(p.Stdout().substr(0, c.out_start.size()), c.out_start);
    if (c.out_start.empty()) {
      EXPECT_EQ(p.Stdout(), "");
    }
    EXPECT_EQ(p.Stderr(), c.err);
  }
}

// All lines but the speed, which is a measurement.
std::string WithoutSpeed(const std::string& out) {
  std::size_t at = out.find("fipscheck: FIPS tests speed: ");
  return at == std::string::npos ? out : out.substr(0, at);
}

TEST(FipscheckCommandLine, AFileAndAPipeGiveTheSameLines) {
  test_support::TempDir temp;
  std::string file = WriteStream(temp.Path() + "/stream", 700);
  Process from_file(FIPSCHECK_PATH, {}, temp.Path(), file);
  std::string fifo = temp.Path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(fifo, std::ios::binary);
    out << in.rdbuf();
  });
  Process from_pipe(FIPSCHECK_PATH, {}, temp.Path(), fifo);
  writer.join();
  EXPECT_EQ(from_file.Wait(), 1);
  EXPECT_EQ(from_pipe.Wait(), 1);
  std::string lines = WithoutSpeed(from_file.Stdout());
  EXPECT_NE(lines.find("\n699 "), std::string::npos);
  EXPECT_NE(lines.find("fipscheck: blocks tested: 700\n"), std::string::npos);
  EXPECT_EQ(WithoutSpeed(from_pipe.Stdout()), lines);
}

}  // namespace
