// The device's behaviour: the four requests, the request totals, the FIPS error state, and the
// answer to one request packet of the channel. Shared by all connections; lock-free.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qrngd/core/generator.h"
#include "qrngd/core/log.h"
#include "qrngd/core/metrics.h"
#include "qrngd/core/protocol.h"

namespace qrngd {

// The driver's version, 1.0.1.13, as two words of two 16-bit halves each.
inline constexpr uint32_t kMajorVersion = 0x00010000;
inline constexpr uint32_t kMinorVersion = 0x0001000D;

class Driver {
 public:
  // generator: the RNG, or null for a device without one. enabled: false serves the RNG as
  // disabled.
  Driver(Generator* generator, bool enabled, Log& log);

  // The power-up test of the RNG, logged: the FIPS 140-2 block tests and, on the same draw of
  // more than the start-up test's 1024 samples, the health tests. A failure of either starts
  // the RNG in the error state. Without an RNG there is nothing to test and it returns true.
  // Runs before the first request is served.
  bool PowerUpTest();

  // The four requests; each returns the status and sets *value on QRN_SUCCESS only.
  uint32_t GetRandomNumber(uint32_t* value);
  uint32_t TestRandomGenerator(uint32_t* passed);
  uint32_t GetCapability(uint32_t index, uint32_t* value) const;
  uint32_t GetStatistic(uint32_t index, uint32_t* value) const;

  // The answer packet to a well-formed request: the record filled in for one of the four codes
  // with the record's sizes, a refusal (ok 0, no output) for anything else.
  std::vector<unsigned char> Answer(const Request& request);

  bool in_error_state() const { return error_state_.load(); }

  // The driver's counts into a metrics snapshot: requests, refusals, FIPS tests and failures,
  // words drawn and the error state.
  void FillMetrics(MetricsSnapshot* snapshot) const;

 private:
  // Runs the block tests on fresh bits; the failure mask (0: passed). A test that ran is
  // counted under its trigger. *health tells the health tests' first failure on those bits.
  unsigned RunFipsTest(Trigger trigger, bool* source_failed, health::Failure* health);
  void SetErrorState(bool on, const std::string& why);

  Generator* const generator_;
  const bool enabled_;
  Log& log_;
  std::atomic<bool> error_state_{false};
  std::atomic<uint32_t> random_requests_{0};
  std::atomic<uint32_t> test_requests_{0};

  // For the metrics; relaxed, one increment per request.
  std::atomic<uint64_t> requests_[kOperationLabels.size()][kStatusLabels.size()] = {};
  std::atomic<uint64_t> refused_{0};
  std::atomic<uint64_t> fips_tests_[kTriggerLabels.size()] = {};
  std::atomic<uint64_t> fips_failures_[kFipsTestLabels.size()] = {};
  std::atomic<uint64_t> words_{0};
};

// The failed tests of a mask in words, e.g. "monobit, runs".
std::string DescribeFailures(unsigned mask);

// A health test's failure in words, e.g. "repetition count test at sample 5".
std::string DescribeHealthFailure(const health::Failure& failure);

}  // namespace qrngd
