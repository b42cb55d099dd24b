// The same scripted run through the RNG Tests page and through qrnctl writes the same log, byte
// for byte, apart from the date line: the command line shares the page's steps, not a copy.
#include <cstdio>

#include "tests/qrngd/process.h"
#include "tests/runner/RunnerHarness.h"

namespace runner_test {
namespace {

using test_support::Refuse;
using test_support::Reply;

// A date line: "March 04 1999, 09:05 AM " whatever the date.
bool IsDateLine(const std::string& line) {
  char month[16], mark[2];
  int day = 0, year = 0, hour = 0, minute = 0, end = 0;
  return std::sscanf(line.c_str(), "%15[A-Za-z] %2d %4d, %2d:%2d %1[AP]M%n", month, &day, &year,
                     &hour, &minute, mark, &end) == 6 &&
         line.substr(static_cast<size_t>(end)) == " ";
}

// The log with each date line put as "<date>".
std::string WithoutDates(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    out += IsDateLine(line) ? "<date>" : line;
    out += log.substr(end, 2);
    at = end + 2;
  }
  return out;
}

struct SameRun {
  const char* name;
  int mode;           // the page's radio button
  const char* count;  // Repeat count
  const char* ini;    // Probix.ini, or null
  std::function<void()> driver;
};

void PrintTo(const SameRun& c, std::ostream* os) {
  *os << c.name;
}

class CliLog : public RunnerTest, public ::testing::WithParamInterface<SameRun> {
 protected:
  // qrnctl's log of the run, from a fresh file in the test's folder.
  std::string CliLogOf(const SameRun& c) {
    std::vector<std::string> args = {"test"};
    if (c.mode == IDC_RUN_ONCE) {
      args.push_back("--once");
    } else {
      args.insert(args.end(), {"--repeat", c.count});
    }
    args.insert(args.end(), {"--log", dir_->File("cli.log")});
    test_support::Process cli(QRNCTL_PATH, args, dir_->Path());
    EXPECT_NE(cli.Wait(30000), -1);
    EXPECT_EQ(cli.Stderr(), "");
    return dir_->ReadFile("cli.log");
  }
};

TEST_P(CliLog, IsThePagesLogDatesAside) {
  const SameRun& c = GetParam();
  if (c.ini != nullptr) WriteIni(c.ini);
  c.driver();
  std::string page_log;
  WithPage([&](CPropertySheet& sheet, CRunTest& page) {
    // Clear keeps the page's first display out of the run's log.
    ASSERT_TRUE(test_support::Click(&sheet, IDC_CLEAR_LOG));
    Start(sheet, page, c.mode, c.mode == IDC_RUN_REPEAT ? c.count : nullptr);
    page_log = Log();
  });
  const unsigned page_requests = Device().Requests();
  const std::string cli_log = CliLogOf(c);
  ASSERT_NE(page_log, "");
  EXPECT_EQ(WithoutDates(cli_log), WithoutDates(page_log));
  // One date line, where every start writes it.
  EXPECT_EQ(WithoutDates(cli_log).rfind(Separator() + "<date>\r\n" + Separator(), 0), 0u);
  EXPECT_EQ(WithoutDates(cli_log).find("<date>"), WithoutDates(cli_log).rfind("<date>"));
  // The same requests, too: the command line's own presence check opens no request.
  EXPECT_EQ(Device().Requests(), 2 * page_requests - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliLog,
    ::testing::Values(SameRun{"OncePassing", IDC_RUN_ONCE, nullptr, nullptr, [] {}},
                      SameRun{"RepeatWithPeriodTwo", IDC_RUN_REPEAT, "5",
                              "[Test_Iteration]\r\nRNG_Calls_Between_Test=2\r\n", [] {}},
                      SameRun{"OnceFailing", IDC_RUN_ONCE, nullptr, nullptr,
                              [] {
                                Device().Script(kRandomCode, Reply(2));
                                Device().Script(kTestCode, Reply(0, 0));
                              }},
                      SameRun{"RepeatWithEveryFailure", IDC_RUN_REPEAT, "4",
                              "[Test_Iteration]\r\nRNG_Calls_Between_Test=3\r\n",
                              [] {
                                Device().Script(kRandomCode, Reply(16));
                                Device().Script(kTestCode, Reply(1));
                                Device().Script(kStatisticCode, 2, Reply(4));
                                Device().Script(kStatisticCode, 1, Refuse());
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace runner_test
