// What each entry point makes of the driver's answer: every row of the four mapping tables, the
// index bounds, null outputs, and answers that never come or never reach the record.
#include <gtest/gtest.h>

#include <string>

#include "driver/Protocol.h"
#include "driver/qrn.h"
#include "tests/driver/DeviceRecorder.h"
#include "tests/driver/EntryPointTest.h"
#ifndef _WIN32
#include "tests/support/PlatformTesting.h"
#endif

namespace driver_test {
namespace {

using test_support::Answer;
using test_support::Reply;

enum class Fn { kCapability, kStatistic, kRandom, kFips };

const char* NameOf(Fn fn) {
  switch (fn) {
    case Fn::kCapability:
      return "QrnGetCapability";
    case Fn::kStatistic:
      return "QrnGetStatistic";
    case Fn::kRandom:
      return "QrnGetRandomNumber";
    case Fn::kFips:
      return "QrnTestRandomGenerator";
  }
  return "";
}

DWORD CodeOf(Fn fn) {
  switch (fn) {
    case Fn::kCapability:
      return IOCTL_QRN_GET_CAPABILITY;
    case Fn::kStatistic:
      return IOCTL_QRN_GET_STATISTIC;
    case Fn::kRandom:
      return IOCTL_QRN_GET_RANDOM_NUMBER;
    case Fn::kFips:
      return IOCTL_QRN_TEST_RANDOM_GENERATOR;
  }
  return 0;
}

QRN_U32 Call(Fn fn, QRN_U32 index, QRN_U32* out) {
  switch (fn) {
    case Fn::kCapability:
      return QrnGetCapability(index, out);
    case Fn::kStatistic:
      return QrnGetStatistic(index, out);
    case Fn::kRandom:
      return QrnGetRandomNumber(out);
    case Fn::kFips:
      return QrnTestRandomGenerator();
  }
  return 0;
}

constexpr QRN_U32 kUntouched = 0xDEADBEEF;

struct MappingRow {
  Fn fn;
  QRN_U32 index;          // capability or statistic index; ignored otherwise
  QRN_U32 status, value;  // the driver's answer
  QRN_U32 result;
  QRN_U32 out;  // what *out holds afterwards (QrnTestRandomGenerator has none)
};

const MappingRow kMappingRows[] = {
    // QrnGetCapability: only 0 and 4 come through; everything else is unknown.
    {Fn::kCapability, 1, 0, 0x00010203, QRN_SUCCESS, 0x00010203},
    {Fn::kCapability, 5, 0, 1, QRN_SUCCESS, 1},
    {Fn::kCapability, 3, 1, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kCapability, 3, 2, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kCapability, 3, 4, 9, QRN_ERR_INDEX, 0},
    {Fn::kCapability, 3, 16, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kCapability, 3, 0xFFFF, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kCapability, 3, 3, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kCapability, 3, 0x80000000, 9, QRN_ERR_UNKNOWN, 0},
    // QrnGetStatistic: the same mapping.
    {Fn::kStatistic, 1, 0, 4294967295u, QRN_SUCCESS, 4294967295u},
    {Fn::kStatistic, 2, 0, 12, QRN_SUCCESS, 12},
    {Fn::kStatistic, 2, 1, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kStatistic, 2, 2, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kStatistic, 2, 4, 9, QRN_ERR_INDEX, 0},
    {Fn::kStatistic, 2, 16, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kStatistic, 2, 0xFFFF, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kStatistic, 1, 3, 9, QRN_ERR_UNKNOWN, 0},
    // QrnGetRandomNumber: 1, 2 and 16 pass through, every other failure is unknown.
    {Fn::kRandom, 0, 0, 0x12345678, QRN_SUCCESS, 0x12345678},
    {Fn::kRandom, 0, 0, 4294967295u, QRN_SUCCESS, 4294967295u},
    {Fn::kRandom, 0, 1, 9, QRN_ERR_PLATFORM, 0},
    {Fn::kRandom, 0, 2, 9, QRN_ERR_DISABLED, 0},
    {Fn::kRandom, 0, 16, 9, QRN_ERR_FIPS, 0},
    {Fn::kRandom, 0, 4, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kRandom, 0, 0xFFFF, 9, QRN_ERR_UNKNOWN, 0},
    {Fn::kRandom, 0, 3, 9, QRN_ERR_UNKNOWN, 0},
    // QrnTestRandomGenerator: the verdict is the low byte of a successful answer only.
    {Fn::kFips, 0, 0, 1, QRN_SUCCESS, 0},
    {Fn::kFips, 0, 0, 0x80, QRN_SUCCESS, 0},
    {Fn::kFips, 0, 0, 0x101, QRN_SUCCESS, 0},
    {Fn::kFips, 0, 0, 0, QRN_ERR_FIPS, 0},
    {Fn::kFips, 0, 0, 0x100, QRN_ERR_FIPS, 0},
    {Fn::kFips, 0, 0, 0xFFFFFF00, QRN_ERR_FIPS, 0},
    {Fn::kFips, 0, 1, 1, QRN_ERR_PLATFORM, 0},
    {Fn::kFips, 0, 2, 1, QRN_ERR_DISABLED, 0},
    {Fn::kFips, 0, 4, 1, QRN_ERR_UNKNOWN, 0},
    {Fn::kFips, 0, 16, 1, QRN_ERR_UNKNOWN, 0},
    {Fn::kFips, 0, 0xFFFF, 1, QRN_ERR_UNKNOWN, 0},
    {Fn::kFips, 0, 3, 1, QRN_ERR_UNKNOWN, 0},
};

TEST_F(EntryPointTest, MapsEveryAnswerAsTheTablesSay) {
  QRN_U32 first = 0;
  ASSERT_EQ(QrnGetCapability(1, &first), QRN_SUCCESS);  // opens the device for all rows
  for (const MappingRow& row : kMappingRows) {
    SCOPED_TRACE(testing::Message() << NameOf(row.fn) << " index " << row.index << " status "
                                    << row.status << " value " << row.value);
    device_->Reset();
    device_->Script(CodeOf(row.fn), Reply(row.status, row.value));
    QRN_U32 out = kUntouched;
    EXPECT_EQ(Call(row.fn, row.index, &out), row.result);
    EXPECT_EQ(device_->Connections(), 0u);  // the device stays open from the first row on
    if (row.fn != Fn::kFips) {
      EXPECT_EQ(out, row.out);
    } else {
      EXPECT_EQ(out, kUntouched);
    }

    // Exactly one request, its record fresh: Status preset to 0xFFFF, the index passed on.
    auto received = device_->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, CodeOf(row.fn));
    bool indexed = row.fn == Fn::kCapability || row.fn == Fn::kStatistic;
    std::size_t size = indexed ? sizeof(QRN_INDEX_REQUEST) : sizeof(QRN_REQUEST);
    EXPECT_EQ(received[0].input.size(), size);
    EXPECT_EQ(received[0].out_len, size);
    EXPECT_EQ(received[0].Word(0), QRN_ERR_UNKNOWN);
    if (indexed) {
      EXPECT_EQ(received[0].Word(1), row.index);
    }
  }
}

TEST_F(EntryPointTest, IndexOutOfRangeSendsNothingButStillOpensTheDevice) {
  struct Row {
    Fn fn;
    QRN_U32 index;
  } rows[] = {{Fn::kCapability, 0}, {Fn::kCapability, 6}, {Fn::kCapability, 0xFFFFFFFF},
              {Fn::kStatistic, 0},  {Fn::kStatistic, 3},  {Fn::kStatistic, 0x80000001}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << NameOf(row.fn) << " index " << row.index);
    test_support::ResetDevice();
    device_->Reset();
    QRN_U32 out = kUntouched;
    EXPECT_EQ(Call(row.fn, row.index, &out), QRN_ERR_INDEX);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(Call(row.fn, row.index, nullptr), QRN_ERR_INDEX);
    EXPECT_EQ(device_->Requests(), 0u);
    EXPECT_EQ(device_->Connections(), 1u);
  }
}

TEST_F(EntryPointTest, LastIndicesInRangeAreAsked) {
  for (QRN_U32 index = 1; index <= 5; ++index) {
    device_->Script(IOCTL_QRN_GET_CAPABILITY, index, Reply(0, 100 + index));
  }
  for (QRN_U32 index = 1; index <= 5; ++index) {
    QRN_U32 out = 0;
    EXPECT_EQ(QrnGetCapability(index, &out), QRN_SUCCESS);
    EXPECT_EQ(out, 100 + index);
  }
  device_->Script(IOCTL_QRN_GET_STATISTIC, 2, Reply(0, 7));
  QRN_U32 out = 0;
  EXPECT_EQ(QrnGetStatistic(2, &out), QRN_SUCCESS);
  EXPECT_EQ(out, 7u);
}

TEST_F(EntryPointTest, NullOutOfAnIndexedCallIsNoticedAfterTheRequest) {
  for (Fn fn : {Fn::kCapability, Fn::kStatistic}) {
    SCOPED_TRACE(NameOf(fn));
    device_->Reset();
    device_->Script(CodeOf(fn), Reply(0, 5));
    EXPECT_EQ(Call(fn, fn == Fn::kCapability ? 3 : 1, nullptr), QRN_ERR_UNKNOWN);
    EXPECT_EQ(device_->Requests(CodeOf(fn)), 1u);
  }
}

TEST_F(EntryPointTest, NullOutOfTheRandomNumberNeitherOpensNorAsks) {
  EXPECT_EQ(QrnGetRandomNumber(nullptr), QRN_ERR_UNKNOWN);
  EXPECT_EQ(device_->Connections(), 0u);
  EXPECT_EQ(device_->Requests(), 0u);
  EXPECT_EQ(test_support::DeviceHandle(), INVALID_HANDLE_VALUE);
}

// A request that never gets its record back reads as unknown, whatever the transport did.
TEST_F(EntryPointTest, AnswersThatNeverFillTheRecordGiveUnknown) {
  struct Kind {
    const char* name;
    Answer answer;
  } kinds[] = {
  // A driver that never answers is waited for without end on Windows; the stand-in gives up.
#ifndef _WIN32
      {"never answered", test_support::Silent()},
      {"connection broken", test_support::HangUp()},
#endif
      {"refused (ok 0)", test_support::Refuse()},
      {"no output", test_support::NoOutput()}};
#ifndef _WIN32
  test_support::SetDeviceAnswerTimeout(200);
#endif
  for (const Kind& kind : kinds) {
    for (Fn fn : {Fn::kCapability, Fn::kStatistic, Fn::kRandom, Fn::kFips}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << NameOf(fn));
      test_support::ResetDevice();
      device_->Reset();
      device_->Script(CodeOf(fn), kind.answer);
      QRN_U32 out = kUntouched;
      EXPECT_EQ(Call(fn, 1, &out), QRN_ERR_UNKNOWN);
      if (fn != Fn::kFips) {
        EXPECT_EQ(out, 0u);
      }
    }
  }
#ifndef _WIN32
  test_support::SetDeviceAnswerTimeout(0);
#endif
}

#ifndef _WIN32
// The driver hangs up on a call: that call is unknown, and the handle, never opened again,
// connects again for the next one. (The stand-in's connections; a Windows handle has none.)
TEST_F(EntryPointTest, AHangUpFailsItsCallAndTheNextConnectsAgain) {
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, test_support::HangUp());
  QRN_U32 out = kUntouched;
  EXPECT_EQ(QrnGetRandomNumber(&out), QRN_ERR_UNKNOWN);
  EXPECT_EQ(out, 0u);
  device_->Script(IOCTL_QRN_GET_RANDOM_NUMBER, Reply(0, 1));
  EXPECT_EQ(QrnGetRandomNumber(&out), QRN_SUCCESS);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(device_->Connections(), 2u);
  EXPECT_EQ(device_->Requests(), 2u);
}
#endif

// An answer that carries another index than the one sent belongs to another request: it is not
// taken for a value, and the connection counts as broken from then on (every call unknown,
// nothing more sent, no new open), even to a handle of the device opened since, which Windows
// may give the closed handle's value.
TEST_F(EntryPointTest, AnAnswerForAnotherIndexBreaksTheHandle) {
  for (Fn fn : {Fn::kCapability, Fn::kStatistic}) {
    for (QRN_U32 status : {QRN_SUCCESS, QRN_ERR_INDEX}) {
      SCOPED_TRACE(testing::Message() << NameOf(fn) << " status " << status);
      test_support::ResetDevice();
      device_->Reset();
      DeviceRecorder recorder;
      device_->Script(CodeOf(fn), test_support::OtherIndex(2, status, 77));
      QRN_U32 out = kUntouched;
      EXPECT_EQ(Call(fn, 1, &out), QRN_ERR_UNKNOWN);
      EXPECT_EQ(out, 0u);
      HANDLE since = CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(since, INVALID_HANDLE_VALUE);
      device_->Script(CodeOf(fn), Reply(QRN_SUCCESS, 5));
      for (Fn later : {Fn::kCapability, Fn::kStatistic, Fn::kRandom, Fn::kFips}) {
        out = kUntouched;
        EXPECT_EQ(Call(later, 1, &out), QRN_ERR_UNKNOWN) << NameOf(later);
      }
      CloseHandle(since);
      EXPECT_EQ(device_->Requests(), 1u);
      EXPECT_EQ(recorder.Count(), 1u);
    }
  }
}

TEST_F(EntryPointTest, NoDriverGivesUnknownAndZeroOnEveryCall) {
  device_.reset();  // no device at all
  for (Fn fn : {Fn::kCapability, Fn::kStatistic, Fn::kRandom, Fn::kFips}) {
    SCOPED_TRACE(NameOf(fn));
    QRN_U32 out = kUntouched;
    EXPECT_EQ(Call(fn, 1, &out), QRN_ERR_UNKNOWN);
    if (fn != Fn::kFips) {
      EXPECT_EQ(out, 0u);
    }
  }
  QRN_U32 out = kUntouched;
  EXPECT_EQ(QrnGetCapability(6, &out), QRN_ERR_INDEX);  // a bad index still says so
  EXPECT_EQ(out, 0u);
}

}  // namespace
}  // namespace driver_test
