// Checks a byte stream block by block, framed like rngtest: the first 32-bit word only starts
// the continuous test, then come consecutive 20,000-bit blocks; a trailing part block is not
// tested. The continuous test runs on consecutive little-endian words across the whole stream
// and fails the block that holds the repeat.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qrngd/fips/fips.h"

namespace fips {

// Called once per tested block, in stream order, with its index (from 0) and its failure mask.
using BlockResult = std::function<void(uint64_t index, unsigned mask)>;

// Where the tests' time is read; tests give a fixed one.
using Clock = std::chrono::steady_clock::time_point (*)();

// What a checker has seen of a stream so far.
struct StreamTotals {
  uint64_t bytes_received = 0;
  uint64_t blocks = 0;
  uint64_t passed = 0;
  // Failures per test, in the order of the mask bits: monobit, poker, runs, long run, continuous.
  std::array<uint64_t, 5> failures{};
  // Time spent in the tests themselves, without the reading.
  std::chrono::nanoseconds test_time{0};

  // Counts one tested block.
  void Count(unsigned mask) {
    ++blocks;
    for (int t = 0; t < 5; ++t) {
      if (mask & (1u << t)) ++failures[t];
    }
    if (mask == 0) ++passed;
  }
};

// The tests one block at a time, on bytes handed in as they come.
class StreamChecker {
 public:
  using BlockResult = fips::BlockResult;

  explicit StreamChecker(BlockResult on_block, Clock clock = &std::chrono::steady_clock::now)
      : on_block_(std::move(on_block)), clock_(clock) {}

  void Feed(const unsigned char* data, std::size_t size);

  uint64_t bytes_received() const { return bytes_received_; }
  uint64_t blocks() const { return blocks_; }
  uint64_t passed() const { return passed_; }
  // Failures per test, in the order of the mask bits: monobit, poker, runs, long run, continuous.
  const std::array<uint64_t, 5>& failures() const { return failures_; }
  // Time spent in the tests themselves, without the reading.
  std::chrono::nanoseconds test_time() const { return test_time_; }
  StreamTotals totals() const { return {bytes_received_, blocks_, passed_, failures_, test_time_}; }

 private:
  void TestBuffered();

  BlockResult on_block_;
  Clock clock_;
  ContinuousTest continuous_;
  bool started_ = false;
  unsigned char first_word_[4] = {};
  std::size_t first_word_bytes_ = 0;
  std::vector<unsigned char> block_ = std::vector<unsigned char>(kBlockBytes);
  std::size_t block_bytes_ = 0;
  uint64_t bytes_received_ = 0;
  uint64_t blocks_ = 0;
  uint64_t passed_ = 0;
  std::array<uint64_t, 5> failures_{};
  std::chrono::nanoseconds test_time_{0};
};

}  // namespace fips
