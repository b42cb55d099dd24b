// A fixed clock for CTime::GetCurrentTime, for test binaries only (library
// framework_files_testing).
#pragma once

#include <ctime>

namespace test_support {

// From now on CTime::GetCurrentTime returns t.
void SetCurrentTime(std::time_t t);
// CTime::GetCurrentTime reads the system clock again.
void UseSystemClock();

// Fixes the clock for its lifetime; the system clock returns when it goes.
class FixedClock {
 public:
  explicit FixedClock(std::time_t t) : m_now(t) { SetCurrentTime(t); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  ~FixedClock() { UseSystemClock(); }

  void Set(std::time_t t) { SetCurrentTime(m_now = t); }
  void Advance(long seconds) { Set(m_now + seconds); }

 private:
  std::time_t m_now;
};

}  // namespace test_support
