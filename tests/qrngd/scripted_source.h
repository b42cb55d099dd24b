// A source for tests: hands out words from a counter (never repeating) or a script, and fails
// when told to.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "qrngd/core/source.h"

namespace qrngd_test {

class ScriptedSource : public qrngd::Source {
 public:
  std::string name() const override { return "scripted"; }
  bool hardware() const override { return true; }
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override {
    std::lock_guard lock(mutex_);
    if (failing_) {
      *error = "scripted failure";
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!script_.empty()) {
        words[i] = script_.front();
        script_.pop_front();
      } else {
        // A mixed counter: reproducible words that pass the FIPS tests.
        uint64_t z = (counter_++) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        words[i] = static_cast<uint32_t>(z ^ (z >> 31));
      }
    }
    return true;
  }
  // Words to hand out before the counter's.
  void Script(std::initializer_list<uint32_t> words) {
    std::lock_guard lock(mutex_);
    script_.insert(script_.end(), words);
  }
  void SetFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

 private:
  std::mutex mutex_;
  std::deque<uint32_t> script_;
  uint64_t counter_ = 1;
  bool failing_ = false;
};

}  // namespace qrngd_test
