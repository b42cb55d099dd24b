// The fixed clock: the time it gives, and the framework's clock seam pointed at it.
#include "framework/files/testing/FixedClock.h"

#include <atomic>

#include "framework/files/clock.h"

namespace test_support {
namespace {

std::atomic<std::time_t> g_fixedTime{0};

std::time_t FixedTime() {
  return g_fixedTime.load();
}

}  // namespace

void SetCurrentTime(std::time_t t) {
  g_fixedTime.store(t);
  fw::g_currentTimeSource.store(&FixedTime);
}

void UseSystemClock() {
  fw::g_currentTimeSource.store(nullptr);
}

}  // namespace test_support
