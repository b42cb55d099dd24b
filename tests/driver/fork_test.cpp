// The entry points in a process that forks after its first call: parent and child both go on
// calling, and each gets the answers to its own requests.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/Protocol.h"
#include "driver/qrn.h"
#include "tests/driver/EntryPointTest.h"

namespace driver_test {
namespace {

// calls requests of fn, the indices going round 1..last; the number of answers that were not a
// success with the index asked for as the value.
template <class Fn>
unsigned WrongAnswers(Fn fn, uint32_t last, unsigned calls) {
  unsigned wrong = 0;
  for (unsigned i = 0; i < calls; ++i) {
    uint32_t index = 1 + i % last;
    uint32_t value = 0;
    wrong += fn(index, &value) != QRN_SUCCESS || value != index;
  }
  return wrong;
}

TEST_F(EntryPointTest, AfterForkParentAndChildGetTheirOwnAnswers) {
  // The device answers with the index asked for, so a crossed answer shows.
  device_->Script(IOCTL_QRN_GET_CAPABILITY, test_support::EchoIndex());
  device_->Script(IOCTL_QRN_GET_STATISTIC, test_support::EchoIndex());
  uint32_t value = 0;
  ASSERT_EQ(QrnGetCapability(1, &value), QRN_SUCCESS);
  constexpr unsigned kCalls = 3000;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(WrongAnswers(&QrnGetStatistic, QRN_STAT_LAST, kCalls) == 0 ? 0 : 1);
  }
  EXPECT_EQ(WrongAnswers(&QrnGetCapability, QRN_CAP_LAST, kCalls), 0u);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got wrong answers";
  EXPECT_EQ(device_->Connections(), 2u);
  EXPECT_EQ(device_->Requests(), 1 + 2 * kCalls);
}

}  // namespace
}  // namespace driver_test
