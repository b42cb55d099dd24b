// The RNG as the daemon sees it: a source whose every 32-bit output goes through the continuous
// test (each word compared with the word handed out before it, by any thread), and whose
// failures are logged once when they begin and once when they end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qrngd/core/log.h"
#include "qrngd/core/source.h"

namespace qrngd {

class Generator {
 public:
  enum class Outcome { kOk, kRepeat, kSourceFailed };

  Generator(std::unique_ptr<Source> source, Log& log);

  // Draws count fresh words. kRepeat when a word equals the one drawn before it; the words are
  // then not to be handed out. Draws of several threads are ordered one after another, so no
  // pair of neighbours escapes the comparison. Lock-free apart from the source itself.
  Outcome Draw(uint32_t* words, std::size_t count);

  Source& source() { return *source_; }

 private:
  static constexpr uint64_t kNoWord = uint64_t{1} << 32;

  std::unique_ptr<Source> source_;
  Log& log_;
  std::atomic<uint64_t> last_{kNoWord};
  std::atomic<bool> failing_{false};
};

}  // namespace qrngd
