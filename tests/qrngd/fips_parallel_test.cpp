// fipscheck's parallel engine against the serial checker: the same lines, byte for byte, and the
// same exit status, whatever the batches, threads and kind of descriptor, on streams whose faults
// sit where batches and blocks meet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qrngd/fips/parallel.h"
#include "qrngd/fips/stream.h"
#include "qrngd/fipscheck/check.h"

#include "tests/qrngd/fips_blocks.h"
#include "tests/support/TempWorkingDir.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kB = fips::kBlockBytes;

// A clock that never moves: the speed line then reads the same in both.
std::chrono::steady_clock::time_point FixedClock() {
  return std::chrono::steady_clock::time_point{};
}

// A first word, then blocks that pass every test, then extra random bytes.
Bytes GoodStream(std::size_t blocks, std::size_t extra, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Bytes data;
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(rng()));
  while (data.size() < 4 + blocks * kB) {
    auto block = fips_test::RandomBlock(rng, 0.5);
    if (fips::TestBlock(block.data()) != 0) continue;
    data.insert(data.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < extra; ++i) data.push_back(static_cast<unsigned char>(rng()));
  return data;
}

// Faults, by block index.
void RepeatFirstWordOf(Bytes& data, std::size_t block) {  // equal to the word before it
  std::memcpy(&data[4 + block * kB], &data[4 + block * kB - 4], 4);
}
void OnesAt(Bytes& data, std::size_t block) {  // monobit and long run
  std::memset(&data[4 + block * kB + 100], 0xFF, 300);
}
void RunAcrossTheEndOf(Bytes& data, std::size_t block) {  // 20 ones each side: no long run
  std::memset(&data[4 + (block + 1) * kB - 2], 0xFF, 4);
  data[4 + (block + 1) * kB - 3] |= 0x0F;
  data[4 + (block + 1) * kB - 3] &= 0xEF;
  data[4 + (block + 1) * kB + 2] = (data[4 + (block + 1) * kB + 2] & 0x07) | 0xF0;
}
void PokerIn(Bytes& data, std::size_t block) {
  for (std::size_t j = 0; j < kB; j += 7) {
    auto& b = data[4 + block * kB + j];
    b = static_cast<unsigned char>((b & 0x0F) | 0xA0);
  }
}

struct Stream {
  const char* name;
  Bytes data;
};

std::vector<Stream> Streams() {
  std::vector<Stream> streams;
  streams.push_back({"empty", {}});
  streams.push_back({"three bytes", {1, 2, 3}});
  streams.push_back({"the first word only", {1, 2, 3, 4}});
  streams.push_back({"one byte short of a block", Bytes(4 + kB - 1, 0x5A)});
  streams.push_back({"one block", GoodStream(1, 0, 1)});
  {
    auto data = GoodStream(1, 0, 2);
    RepeatFirstWordOf(data, 0);
    streams.push_back({"block 0 repeats the first word", data});
  }
  {
    // Batches of 2 and 7 blocks meet at blocks 2, 4, 6 and 7: faults on both sides of them.
    auto data = GoodStream(30, 1234, 3);
    for (std::size_t b : {1, 2, 7, 21, 27}) RepeatFirstWordOf(data, b);
    for (std::size_t b : {0, 3, 4, 20}) OnesAt(data, b);  // repeated words too
    for (std::size_t b : {5, 13}) RunAcrossTheEndOf(data, b);
    for (std::size_t b : {8, 9, 29}) PokerIn(data, b);
    streams.push_back({"faults where batches meet, and a part block", data});
  }
  {
    auto data = GoodStream(200, 0, 4);
    for (std::size_t b = 0; b < 200; b += 9) RepeatFirstWordOf(data, b);
    for (std::size_t b = 3; b < 200; b += 17) OnesAt(data, b);
    for (std::size_t b = 63; b < 200; b += 64) RunAcrossTheEndOf(data, b);  // default batches
    RepeatFirstWordOf(data, 64);
    RepeatFirstWordOf(data, 128);
    streams.push_back({"200 blocks, faults throughout, whole blocks only", data});
  }
  {
    auto data = GoodStream(300, kB - 1, 5);
    for (std::size_t b = 1; b < 300; b += 5) RepeatFirstWordOf(data, b);
    streams.push_back({"300 blocks and the largest part block", data});
  }
  return streams;
}

// The serial checker, fed as fipscheck fed it: the lines it would print and the exit status.
std::pair<std::string, int> Serial(const Bytes& data) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  fips::StreamChecker checker(
      [out](uint64_t index, unsigned mask) { fipscheck::PrintBlock(out, index, mask); },
      &FixedClock);
  for (std::size_t i = 0; i < data.size(); i += 65536) {
    checker.Feed(data.data() + i, std::min<std::size_t>(65536, data.size() - i));
  }
  fipscheck::PrintSummary(out, checker.totals());
  std::fclose(out);
  std::string lines(text, size);
  std::free(text);
  return {lines, fipscheck::ExitStatus(checker.totals())};
}

struct Checked {
  std::string out;
  std::string err;
  int status;
};

Checked Check(int fd, const fipscheck::CheckOptions& options) {
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  int status = fipscheck::CheckStream(fd, out, err, options);
  std::fclose(out);
  std::fclose(err);
  Checked run{std::string(out_text, out_size), std::string(err_text, err_size), status};
  std::free(out_text);
  std::free(err_text);
  return run;
}

// The descriptor the engine reads: the file itself, the file from an offset (the stream is then
// what follows it), or a pipe written in uneven pieces so that reads come short.
enum class Source { kFile, kFileAtOffset, kPipe };

Checked CheckFrom(Source source, const Bytes& data, const std::string& path,
                  const fipscheck::CheckOptions& options) {
  if (source == Source::kPipe) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    std::thread writer([&data, fd = pipe_fds[1]] {
      static constexpr std::size_t kPieces[] = {1, 4095, kB, 7, 65536, 3};
      std::size_t at = 0;
      for (std::size_t i = 0; at < data.size(); ++i) {
        std::size_t n = std::min(kPieces[i % std::size(kPieces)], data.size() - at);
        EXPECT_EQ(::write(fd, data.data() + at, n), static_cast<ssize_t>(n));
        at += n;
      }
      ::close(fd);
    });
    Checked run = Check(pipe_fds[0], options);
    writer.join();
    ::close(pipe_fds[0]);
    return run;
  }
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (source == Source::kFileAtOffset) std::fputs("xyz", f);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  int fd = ::open(path.c_str(), O_RDONLY);
  if (source == Source::kFileAtOffset) ::lseek(fd, 3, SEEK_SET);
  Checked run = Check(fd, options);
  // Left where reading to the end leaves it.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR),
            static_cast<off_t>(data.size()) + (source == Source::kFileAtOffset ? 3 : 0));
  ::close(fd);
  return run;
}

TEST(FipsParallel, SameLinesAndStatusAsTheSerialChecker) {
  struct Engine {
    unsigned threads;
    std::size_t batch_blocks;
    std::size_t max_buffers;
  };
  // One thread; one block a batch with the fewest buffers; batches of 2 and 7 blocks that meet
  // the faults; the defaults.
  const Engine engines[] = {{1, 3, 0}, {4, 1, 2}, {3, 2, 0}, {8, 7, 3}, {0, 64, 0}};
  test_support::TempDir temp;
  for (const Stream& stream : Streams()) {
    auto [lines, status] = Serial(stream.data);
    for (const Engine& engine : engines) {
      for (Source source : {Source::kFile, Source::kFileAtOffset, Source::kPipe}) {
        fipscheck::CheckOptions options;
        options.engine.threads = engine.threads;
        options.engine.batch_blocks = engine.batch_blocks;
        options.engine.max_buffers = engine.max_buffers;
        options.engine.clock = &FixedClock;
        Checked run = CheckFrom(source, stream.data, temp.Path() + "/stream", options);
        SCOPED_TRACE(::testing::Message()
                     << stream.name << ", " << engine.threads << " threads, batches of "
                     << engine.batch_blocks << ", source " << static_cast<int>(source));
        EXPECT_EQ(run.out, lines);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

TEST(FipsParallel, TheFaultsAreSeen) {
  // The reference itself, on the stream whose faults meet the batches: it would hide nothing.
  auto [lines, status] = Serial(Streams()[6].data);
  EXPECT_EQ(status, 1);
  EXPECT_NE(lines.find("1 16 fail\n2 16 fail\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("5 0 pass\n6 0 pass\n7 16 fail\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("13 0 pass\n14 0 pass\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("20 31 fail\n21 16 fail\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("fipscheck: blocks tested: 30\n"), std::string::npos);
  EXPECT_NE(lines.find("Continuous run: 9\n"), std::string::npos);
}

TEST(FipsParallel, QuietPrintsTheSummaryOnly) {
  auto data = Streams()[6].data;
  auto [lines, status] = Serial(data);
  test_support::TempDir temp;
  fipscheck::CheckOptions options;
  options.quiet = true;
  options.engine.clock = &FixedClock;
  options.engine.batch_blocks = 2;
  Checked run = CheckFrom(Source::kFile, data, temp.Path() + "/stream", options);
  EXPECT_EQ(run.out, lines.substr(lines.find("fipscheck: bits")));
  EXPECT_EQ(run.status, status);
}

TEST(FipsParallel, AReadErrorComesAfterTheBlocksReadBeforeIt) {
  test_support::TempDir temp;
  int fd = ::open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  fipscheck::CheckOptions options;
  Checked run = Check(fd, options);
  ::close(fd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            std::string("fipscheck: cannot read standard input: ") + std::strerror(EISDIR) + "\n");
}

TEST(FipsParallel, TheHookSeesEveryBlockInOrderWithItsBytes) {
  auto data = Streams()[7].data;
  test_support::TempDir temp;
  for (Source source : {Source::kFile, Source::kPipe}) {
    std::vector<unsigned> masks;
    std::vector<std::size_t> wrong_bytes;
    fipscheck::CheckOptions options;
    options.quiet = true;
    options.engine.threads = 4;
    options.engine.batch_blocks = 3;
    options.block_hook = [&](uint64_t index, const unsigned char* block, unsigned mask) {
      if (index != masks.size() || std::memcmp(block, &data[4 + index * kB], kB) != 0) {
        wrong_bytes.push_back(index);
      }
      masks.push_back(mask);
    };
    CheckFrom(source, data, temp.Path() + "/stream", options);
    EXPECT_EQ(masks.size(), 200u);
    EXPECT_EQ(wrong_bytes, std::vector<std::size_t>{});
    EXPECT_EQ(masks[9] & fips::kContinuous, fips::kContinuous);
    EXPECT_EQ(masks[10], 0u);
  }
}

}  // namespace
