// The qrngd and fipscheck programs as they run: start and stop, the single-daemon rule, the
// probe, the command line, sources seen over the wire, and fipscheck's lines and exit status.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

#include "qrngd/fips/fips.h"

#include "tests/qrngd/channel_client.h"
#include "tests/qrngd/process.h"
#include "tests/support/TempWorkingDir.h"

namespace {

using test_support::ChannelClient;
using test_support::Process;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class DaemonTest : public ::testing::Test {
 protected:
  std::string Dir() const { return temp_.Path() + "/dev"; }
  std::string Socket() const { return Dir() + "/QRNGDEV"; }
  // A daemon on the test's directory, ready to serve. Unless the test names a source it replays
  // a fixed stream whose power-up block passes: a live source fails that test about once in a
  // thousand starts, which would put the daemon in the error state.
  std::unique_ptr<Process> Start(std::vector<std::string> args = {}) {
    if (std::find(args.begin(), args.end(), "--source") == args.end())
      args.insert(args.begin(), {"--source", "file:" + GoodStream()});
    args.insert(args.begin(), {"--device-dir", Dir()});
    auto daemon = std::make_unique<Process>(QRNGD_PATH, args, temp_.Path());
    EXPECT_TRUE(daemon->WaitForStderr("power-up FIPS 140-2 test")) << daemon->Stderr();
    return daemon;
  }
  int Probe(std::string* out, const std::vector<std::string>& env = {},
            std::vector<std::string> args = {}) {
    if (args.empty()) args = {"--probe", "--device-dir", Dir()};
    Process probe(QRNGD_PATH, args, temp_.Path(), "/dev/null", env);
    int status = probe.Wait();
    *out = probe.Stdout();
    return status;
  }
  // Written once per test: the power-up block and 2,000 words for the requests.
  std::string GoodStream() {
    const std::string file = temp_.Path() + "/good-words";
    if (Exists(file)) return file;
    std::mt19937 rng(20261218);
    std::vector<uint32_t> words(fips::kBlockWords + 2000);
    for (auto& w : words) w = static_cast<uint32_t>(rng());
    EXPECT_EQ(fips::TestBlock(reinterpret_cast<const unsigned char*>(words.data())), 0u);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return file;
  }
  test_support::TempDir temp_;
};

TEST_F(DaemonTest, StartsServesAndStopsCleanlyOnEitherSignal) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    auto daemon = Start();
    std::string err = daemon->Stderr();
    EXPECT_NE(err.find("qrngd: serving " + Socket() + " with source "), std::string::npos) << err;
    EXPECT_NE(err.find("qrngd: power-up FIPS 140-2 test passed"), std::string::npos) << err;
    ASSERT_TRUE(Exists(Socket()));
    {
      ChannelClient client(Socket());
      for (int i = 0; i < 100; ++i) ASSERT_EQ(client.Random().first, 0u);
      EXPECT_EQ(client.Statistic(1).second, 100u);
      // A client still connected does not hold the daemon up.
      daemon->Signal(signal_number);
      EXPECT_EQ(daemon->Wait(), 0) << daemon->Stderr();
    }
    EXPECT_FALSE(Exists(Socket())) << "the socket is removed";
    std::string log = daemon->Stderr();
    EXPECT_NE(log.find(signal_number == SIGTERM ? "stopping on SIGTERM" : "stopping on SIGINT"),
              std::string::npos);
    // Nothing is logged per request.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  }
}

TEST_F(DaemonTest, SecondDaemonRefusesAndTheFirstGoesOn) {
  auto first = Start();
  Process second(QRNGD_PATH, {"--device-dir", Dir()}, temp_.Path());
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(
      second.Stderr().find("qrngd: refusing to start: another qrngd already serves " + Socket()),
      std::string::npos)
      << second.Stderr();
  ChannelClient client(Socket());
  EXPECT_EQ(client.Random().first, 0u);
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

TEST_F(DaemonTest, TakesOverTheSocketOfADaemonThatDied) {
  auto dead = Start();
  dead->Signal(SIGKILL);
  dead->Wait();
  ASSERT_TRUE(Exists(Socket())) << "a killed daemon leaves its socket";
  auto daemon = Start();
  EXPECT_NE(daemon->Stderr().find("qrngd: took over the stale socket " + Socket()),
            std::string::npos)
      << daemon->Stderr();
  ChannelClient client(Socket());
  EXPECT_EQ(client.Random().first, 0u);
}

TEST_F(DaemonTest, ProbeAnswersWhetherADaemonServes) {
  std::string out;
  EXPECT_EQ(Probe(&out), 1);
  EXPECT_EQ(out.rfind("qrngd: no daemon serves " + Socket(), 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  auto daemon = Start();
  EXPECT_EQ(Probe(&out), 0);
  EXPECT_EQ(out, "qrngd: a daemon serves " + Socket() + " (0 random-number requests so far)\n");
  // QRNG_DEVICE_DIR chooses the directory as well.
  EXPECT_EQ(Probe(&out, {"QRNG_DEVICE_DIR=" + Dir()}, {"--probe"}), 0) << out;
  EXPECT_EQ(Probe(&out, {"QRNG_DEVICE_DIR=" + temp_.Path() + "/elsewhere"}, {"--probe"}), 1);
}

TEST_F(DaemonTest, CommandLineMistakesAndHelp) {
  Process help(QRNGD_PATH, {"--help"}, temp_.Path());
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.Stdout().find("--source NAME"), std::string::npos);
  Process bad(QRNGD_PATH, {"--frobnicate"}, temp_.Path());
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.Stderr().find("unknown option \"--frobnicate\""), std::string::npos);
  Process source(QRNGD_PATH, {"--device-dir", Dir(), "--source", "biased:2"}, temp_.Path());
  EXPECT_EQ(source.Wait(), 1);
  EXPECT_NE(source.Stderr().find("cannot open the source: biased:P needs a probability"),
            std::string::npos)
      << source.Stderr();
  EXPECT_FALSE(Exists(Socket())) << "no socket when the daemon cannot start";
}

TEST_F(DaemonTest, FaultySourceStartsInTheErrorState) {
  auto daemon = Start({"--source", "stuck"});
  std::string err = daemon->Stderr();
  // The word has as many ones as zeros: monobit passes, the others fail.
  EXPECT_NE(err.find("power-up FIPS 140-2 test failed: poker, runs, continuous"), std::string::npos)
      << err;
  EXPECT_NE(err.find("RNG entered the FIPS error state"), std::string::npos) << err;
  ChannelClient client(Socket());
  EXPECT_EQ(client.Random().first, 16u);
  EXPECT_EQ(client.Capability(4).second, 1u);
  EXPECT_EQ(client.Test(), std::make_pair(0u, 0u));
}

TEST_F(DaemonTest, SoftwareDisabledAndMissingRngs) {
  {
    auto daemon = Start({"--source", "getrandom"});
    EXPECT_NE(daemon->Stderr().find("with source getrandom (software source)"), std::string::npos);
    // The live source's chance failure of the power-up test is an answer of its own.
    const bool chance_failure =
        daemon->Stderr().find("power-up FIPS 140-2 test failed") != std::string::npos;
    ChannelClient client(Socket());
    EXPECT_EQ(client.Random().first, chance_failure ? 16u : 0u);
  }
  {
    auto daemon = Start({"--disabled"});
    ChannelClient client(Socket());
    EXPECT_EQ(client.Random().first, 2u);
    EXPECT_EQ(client.Test().first, 2u);
    EXPECT_EQ(client.Capability(5).second, 0u);
  }
  {
    // Without an RNG there is no power-up test to wait for.
    auto daemon = std::make_unique<Process>(
        QRNGD_PATH, std::vector<std::string>{"--device-dir", Dir(), "--no-rng"}, temp_.Path());
    ASSERT_TRUE(daemon->WaitForStderr("without an RNG")) << daemon->Stderr();
    ChannelClient client(Socket());
    EXPECT_EQ(client.Capability(3), std::make_pair(0u, 0u));
    EXPECT_EQ(client.Random().first, 0xFFFFu);
  }
}

TEST_F(DaemonTest, ReplaysAFileOfWords) {
  std::string file = temp_.Path() + "/words";
  std::mt19937 rng(5);
  std::vector<uint32_t> words(1 + 625 + 50);
  for (auto& w : words) w = rng();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), words.size() * 4);
  auto daemon = Start({"--source", "file:" + file});
  ChannelClient client(Socket());
  // The power-up test took the first 625 words; the clients get the rest, in order, once.
  for (std::size_t i = 625; i < words.size(); ++i) {
    EXPECT_EQ(client.Random(), std::make_pair(0u, words[i])) << i;
  }
  EXPECT_EQ(client.Random().first, 0xFFFFu) << "the file has ended";
  EXPECT_NE(daemon->Stderr().find("source file:" + file + " failed: end of data"),
            std::string::npos);
}

TEST_F(DaemonTest, DropsToTheNamedUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  auto daemon = Start({"--user", "nobody"});
  std::ifstream status("/proc/" + std::to_string(daemon->pid()) + "/status");
  std::string line, uid_line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) uid_line = line;
  }
  std::string uid = std::to_string(nobody->pw_uid);
  EXPECT_EQ(uid_line, "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
  ChannelClient client(Socket());
  EXPECT_EQ(client.Random().first, 0u);
}

// fipscheck over a stream whose blocks are known to pass, with faults put into some.
TEST_F(DaemonTest, FipscheckLinesAndExitStatus) {
  std::string file = temp_.Path() + "/stream";
  std::mt19937 rng(11);
  std::vector<unsigned char> data(4 + 6 * 2500 + 100);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  std::fill(data.begin() + 4 + 2500 * 1, data.begin() + 4 + 2500 * 1 + 50, 0xFF);  // long run
  // Two equal words in block 3.
  std::copy(data.begin() + 4 + 2500 * 3 + 8, data.begin() + 4 + 2500 * 3 + 12,
            data.begin() + 4 + 2500 * 3 + 12);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), data.size());
  Process check(FIPSCHECK_PATH, {}, temp_.Path(), file);
  EXPECT_EQ(check.Wait(), 1);
  std::istringstream lines(check.Stdout());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got[0], "0 0 pass");
  EXPECT_EQ(got[1].substr(0, 2), "1 ");
  EXPECT_NE(std::stoi(got[1].substr(2)) & 8, 0);
  EXPECT_EQ(got[1].substr(got[1].size() - 4), "fail");
  EXPECT_EQ(got[3], "3 16 fail");
  EXPECT_EQ(got[5], "5 0 pass");
  // Block 1's run of ones is also a run of equal words.
  EXPECT_NE(check.Stdout().find("fipscheck: FIPS 140-2(2001-10-10) Continuous run: 2"),
            std::string::npos);
  EXPECT_NE(check.Stdout().find("fipscheck: FIPS tests speed: "), std::string::npos);

  std::string good = temp_.Path() + "/good";
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 4 + 2500);
  Process pass(FIPSCHECK_PATH, {}, temp_.Path(), good);
  EXPECT_EQ(pass.Wait(), 0) << pass.Stdout();
  Process empty(FIPSCHECK_PATH, {}, temp_.Path(), "/dev/null");
  EXPECT_EQ(empty.Wait(), 1) << "no block tested";
  Process bad(FIPSCHECK_PATH, {"--nonsense"}, temp_.Path());
  EXPECT_EQ(bad.Wait(), 2);
}

}  // namespace
