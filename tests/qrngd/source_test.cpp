// Sources by name, the read-ahead pool of descriptor sources, and the command line.
#include "qrngd/core/source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <thread>

#include "qrngd/core/options.h"
#include "qrngd/core/read_ahead.h"
#include "tests/support/TempWorkingDir.h"

namespace {

using namespace qrngd;

std::unique_ptr<Source> Open(const std::string& choice, std::string* error = nullptr) {
  std::string note, ignored;
  return OpenSource(choice, &note, error ? error : &ignored);
}

TEST(OpenSource, NamesAndTheirMistakes) {
  test_support::TempDir dir;
  std::string file = dir.Path() + "/data";
  std::ofstream(file) << "0123456789abcdef";
  struct Case {
    std::string choice;
    bool opens;
    bool hardware;
  };
  const Case cases[] = {
      {"getrandom", true, false},    {"stuck", true, false},
      {"biased:0.3", true, false},   {"biased:1", true, false},
      {"biased:0", true, false},     {"file:" + file, true, false},
      {"hwrng:" + file, true, true}, {"biased:1.5", false, false},
      {"biased:-0.1", false, false}, {"biased:", false, false},
      {"biased:0.5x", false, false}, {"biased:nan", false, false},
      {"file:", false, false},       {"file:" + dir.Path() + "/missing", false, false},
      {"lava-lamp", false, false},   {"RDRAND", false, false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto source = Open(c.choice, &error);
    EXPECT_EQ(source != nullptr, c.opens) << c.choice << ": " << error;
    if (source) {
      EXPECT_EQ(source->hardware(), c.hardware) << c.choice;
    } else {
      EXPECT_FALSE(error.empty()) << c.choice;
    }
  }
}

TEST(OpenSource, DefaultIsAHardwareSourceOrSaysSo) {
  std::string note, error;
  auto source = OpenSource("", &note, &error);
  ASSERT_TRUE(source);
  if (CpuHasRdrand()) {
    EXPECT_EQ(source->name(), "rdrand");
    EXPECT_TRUE(note.empty());
  }
  if (!source->hardware()) {
    EXPECT_EQ(source->name(), "getrandom");
    EXPECT_NE(note.find("getrandom"), std::string::npos);
  }
}

TEST(Sources, CpuAndKernelGeneratorsGiveVaryingWords) {
  std::vector<std::string> names = {"getrandom"};
  if (CpuHasRdrand()) names.push_back("rdrand");
  if (CpuHasRdseed()) names.push_back("rdseed");
  for (const auto& name : names) {
    auto source = Open(name);
    ASSERT_TRUE(source) << name;
    uint32_t words[64];
    std::string error;
    ASSERT_TRUE(source->Fill(words, 64, &error)) << name << ": " << error;
    int ones = 0;
    for (uint32_t w : words) ones += std::popcount(w);
    EXPECT_GT(ones, 900) << name;  // 1024 expected
    EXPECT_LT(ones, 1150) << name;
  }
}

TEST(Sources, StuckAndBiased) {
  auto stuck = Open("stuck");
  uint32_t words[1000];
  std::string error;
  ASSERT_TRUE(stuck->Fill(words, 1000, &error));
  for (uint32_t w : words) EXPECT_EQ(w, words[0]);

  for (double p : {0.0, 0.25, 0.75, 1.0}) {
    auto biased = MakeBiasedSource(p, 42);
    ASSERT_TRUE(biased->Fill(words, 1000, &error));
    int ones = 0;
    for (uint32_t w : words) ones += std::popcount(w);
    EXPECT_NEAR(ones / 32000.0, p, 0.02) << p;
  }
}

TEST(ReadAhead, ReplaysAFileInOrderOnceThenFails) {
  test_support::TempDir dir;
  std::string file = dir.Path() + "/data";
  {
    std::ofstream out(file, std::ios::binary);
    for (uint32_t i = 0; i < 10000; ++i) out.write(reinterpret_cast<const char*>(&i), 4);
    out.write("xy", 2);  // a part word is never handed out
  }
  auto source = Open("file:" + file);
  ASSERT_TRUE(source);
  std::vector<uint32_t> got;
  std::string error;
  uint32_t words[7];
  while (source->Fill(words, 7, &error)) got.insert(got.end(), words, words + 7);
  EXPECT_EQ(error, "end of data");
  ASSERT_EQ(got.size(), 10000u / 7 * 7);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
  uint32_t rest[3];
  EXPECT_TRUE(source->Fill(rest, 3, &error)) << "the words before the end are still there";
  EXPECT_EQ(rest[2], 9998u);
  EXPECT_TRUE(source->Fill(rest, 1, &error));
  EXPECT_EQ(rest[0], 9999u);
  EXPECT_FALSE(source->Fill(rest, 1, &error));
}

TEST(ReadAhead, WaitsForASlowDeviceAndGivesUpInTime) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  ReadAheadSource source(fds[0], "slow", true, 4096, std::chrono::milliseconds(300));
  uint32_t word = 0;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(source.Fill(&word, 1, &error));
  EXPECT_EQ(error, "timed out waiting for data");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t v = 0xC0FFEE;
    ASSERT_EQ(::write(fds[1], &v, 2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(fds[1], reinterpret_cast<char*>(&v) + 2, 2), 2);
  });
  EXPECT_TRUE(source.Fill(&word, 1, &error)) << error;
  EXPECT_EQ(word, 0xC0FFEEu);
  writer.join();
  ::close(fds[1]);
}

TEST(ReadAhead, ManyReadersShareTheDataWithoutLosingOrRepeatingAny) {
  test_support::TempDir dir;
  std::string file = dir.Path() + "/data";
  constexpr uint32_t kWords = 200000;
  {
    std::ofstream out(file, std::ios::binary);
    for (uint32_t i = 0; i < kWords; ++i) out.write(reinterpret_cast<const char*>(&i), 4);
  }
  auto source = Open("file:" + file);
  std::vector<std::vector<uint32_t>> got(8);
  std::vector<std::thread> threads;
  for (auto& mine : got) {
    threads.emplace_back([&source, &mine] {
      uint32_t words[5];
      std::string error;
      while (source->Fill(words, 5, &error)) mine.insert(mine.end(), words, words + 5);
    });
  }
  for (auto& t : threads) t.join();
  std::vector<bool> seen(kWords);
  std::size_t total = 0;
  for (auto& mine : got) {
    for (uint32_t w : mine) {
      ASSERT_LT(w, kWords);
      ASSERT_FALSE(seen[w]) << "word " << w << " handed out twice";
      seen[w] = true;
      ++total;
    }
  }
  EXPECT_EQ(total, std::size_t{kWords});
}

TEST(Options, ParsesEveryOption) {
  std::string error;
  auto o = ParseOptions({"--source", "biased:0.4", "--disabled", "--no-rng", "--device-dir=/x",
                         "--user", "nobody", "--max-clients", "7", "--probe"},
                        &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->source, "biased:0.4");
  EXPECT_TRUE(o->disabled);
  EXPECT_TRUE(o->no_rng);
  EXPECT_EQ(o->device_directory, "/x");
  EXPECT_EQ(o->user, "nobody");
  EXPECT_EQ(o->max_connections, 7u);
  EXPECT_TRUE(o->probe);
  EXPECT_FALSE(o->help);
  auto defaults = ParseOptions({}, &error);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->source, "");
  EXPECT_FALSE(defaults->disabled || defaults->no_rng || defaults->probe);

  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--source"},
                                             {"--source="},
                                             {"--bogus"},
                                             {"stray"},
                                             {"--max-clients", "0"},
                                             {"--max-clients", "-3"},
                                             {"--max-clients", "12x"},
                                             {"--disabled=yes"},
                                             {"--device-dir"}}) {
    error.clear();
    EXPECT_FALSE(ParseOptions(bad, &error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(Options, HelpNamesEveryOption) {
  for (const char* option :
       {"--source", "--disabled", "--no-rng", "--device-dir", "--user", "--max-clients", "--probe",
        "--help", "rdrand", "rdseed", "hwrng", "getrandom", "file:PATH", "stuck", "biased:P"}) {
    EXPECT_NE(std::string(kUsage).find(option), std::string::npos) << option;
  }
}

}  // namespace
