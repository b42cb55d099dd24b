// The cutoffs and the two tests.
#include "qrngd/health/health.h"

#include <cmath>
#include <vector>

namespace health {
namespace {

// Pieces a window is skimmed in: large ones for speed, a small one for the window's tail.
constexpr std::size_t kLargePiece = 64;
constexpr std::size_t kSmallPiece = 8;

}  // namespace

bool ValidEntropy(double h) {
  return h > 0.0 && h <= kFullEntropy;
}

uint32_t RepetitionCountCutoff(double h) {
  return 1 + static_cast<uint32_t>(std::ceil(kAlarmLog2 / h));
}

uint32_t AdaptiveProportionCutoff(double h) {
  // The upper tail P(X > k) is summed from the top, each term in logarithms, so that neither a
  // tiny nor a large p loses the digits that decide the cutoff.
  const long double p = std::exp2(static_cast<long double>(-h));
  const long double log_p = std::log(p);
  const long double log_q = std::log1p(-p);
  const long double alarm = std::exp2(static_cast<long double>(-kAlarmLog2));
  const int n = static_cast<int>(kWindow);
  auto log_pmf = [&](int i) {
    return std::lgamma(static_cast<long double>(n + 1)) -
           std::lgamma(static_cast<long double>(i + 1)) -
           std::lgamma(static_cast<long double>(n - i + 1)) + i * log_p + (n - i) * log_q;
  };
  int k = n;
  long double tail = 0;  // P(X > k)
  while (k > 0) {
    long double wider = tail + std::exp(log_pmf(k));  // P(X > k - 1)
    if (wider > alarm) break;
    tail = wider;
    --k;
  }
  return 1 + static_cast<uint32_t>(k);
}

Cutoffs CutoffsFor(double h) {
  return Cutoffs{h, RepetitionCountCutoff(h), AdaptiveProportionCutoff(h)};
}

const char* TestName(Test test) {
  switch (test) {
    case Test::kRepetitionCount:
      return "repetition count";
    case Test::kAdaptiveProportion:
      return "adaptive proportion";
    case Test::kNone:
      break;
  }
  return "none";
}

void Tests::Fail(Test test, Result* result) {
  if (test == Test::kRepetitionCount) {
    ++result->repetition_count;
    if (first_repetition_count_ == 0) first_repetition_count_ = samples_;
  } else {
    ++result->adaptive_proportion;
    if (first_adaptive_proportion_ == 0) first_adaptive_proportion_ = samples_;
  }
  if (!result->failed()) result->first = Failure{test, samples_};
}

void Tests::Step(unsigned char sample, Result* result) {
  ++samples_;
  if (run_length_ > 0 && sample == run_sample_) {
    if (++run_length_ == cutoffs_.repetition_count) Fail(Test::kRepetitionCount, result);
  } else {
    run_sample_ = sample;
    run_length_ = 1;
  }
  if (window_seen_ == 0) {
    window_sample_ = sample;
    window_count_ = 1;
  } else if (sample == window_sample_ && ++window_count_ == cutoffs_.adaptive_proportion) {
    Fail(Test::kAdaptiveProportion, result);
  }
  if (++window_seen_ == kWindow) window_seen_ = 0;
}

template <std::size_t kCount>
bool Skim(const unsigned char* s, unsigned char window_sample, uint32_t* matches) {
  // Branch-free so that the compiler can take many samples per instruction. Without three equal
  // samples in a row no run inside the piece is longer than two.
  uint32_t seen = 0;
  for (std::size_t j = 0; j < kCount; ++j) seen += s[j] == window_sample;
  unsigned triples = 0;
  for (std::size_t j = 0; j + 2 < kCount; ++j) {
    triples |=
        static_cast<unsigned>(s[j] == s[j + 1]) & static_cast<unsigned>(s[j + 1] == s[j + 2]);
  }
  *matches = seen;
  return triples == 0;
}

bool Tests::TrySkim(const unsigned char* s, std::size_t count) {
  if (window_seen_ == 0 || window_seen_ + count > kWindow || run_length_ == 0 ||
      cutoffs_.repetition_count < 4) {
    return false;
  }
  uint32_t matches = 0;
  bool short_runs = count == kLargePiece ? Skim<kLargePiece>(s, window_sample_, &matches)
                                         : Skim<kSmallPiece>(s, window_sample_, &matches);
  if (!short_runs) return false;
  // The window fails where its count reaches the cutoff; once past it, it cannot again.
  const uint32_t apt = cutoffs_.adaptive_proportion;
  if (window_count_ < apt && window_count_ + matches >= apt) return false;
  // The run carried in grows by at most two samples; inner runs stay below the cutoff.
  uint32_t lead = s[0] == run_sample_ ? (s[1] == run_sample_ ? 2 : 1) : 0;
  const uint32_t rct = cutoffs_.repetition_count;
  if (run_length_ < rct && run_length_ + lead >= rct) return false;

  samples_ += count;
  window_count_ += matches;
  window_seen_ += static_cast<uint32_t>(count);
  if (window_seen_ == kWindow) window_seen_ = 0;
  run_sample_ = s[count - 1];
  run_length_ = s[count - 1] == s[count - 2] ? 2 : 1;
  return true;
}

Result Tests::Run(const unsigned char* samples, std::size_t count) {
  Result result;
  std::size_t i = 0;
  while (i < count) {
    std::size_t left = count - i;
    std::size_t piece = left >= kLargePiece && window_seen_ + kLargePiece <= kWindow ? kLargePiece
                        : left >= kSmallPiece                                        ? kSmallPiece
                                                                                     : 0;
    if (piece != 0 && TrySkim(samples + i, piece)) {
      i += piece;
      continue;
    }
    // The exact way, up to the next point where skimming may work again.
    std::size_t steps = piece != 0 ? piece : left;
    for (std::size_t end = i + steps; i < end; ++i) Step(samples[i], &result);
  }
  return result;
}

}  // namespace health
