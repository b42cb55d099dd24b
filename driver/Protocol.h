// The device-control protocol spoken with the driver: the four control codes and the two request
// records. Each record is both the input and the output buffer of one DeviceIoControl.
#pragma once

#include <bit>
#include <cstddef>

#include "driver/qrn.h"
#include "platform/channel/operations.h"
#include "platform/win32.h"

// The four control codes, as the channel's table of operations gives them; each is the Win32
// code of device type FILE_DEVICE_UNKNOWN, functions 0x804 to 0x807, buffered, any access.
inline constexpr DWORD IOCTL_QRN_GET_CAPABILITY = channel::kGetCapability.code;
inline constexpr DWORD IOCTL_QRN_GET_RANDOM_NUMBER = channel::kGetRandomNumber.code;
inline constexpr DWORD IOCTL_QRN_TEST_RANDOM_GENERATOR = channel::kTestRandomGenerator.code;
inline constexpr DWORD IOCTL_QRN_GET_STATISTIC = channel::kGetStatistic.code;

static_assert(IOCTL_QRN_GET_CAPABILITY ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(IOCTL_QRN_GET_RANDOM_NUMBER ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(IOCTL_QRN_TEST_RANDOM_GENERATOR ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x806, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(IOCTL_QRN_GET_STATISTIC ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x807, METHOD_BUFFERED, FILE_ANY_ACCESS));

// The highest capability and statistic indices the driver knows.
#define QRN_CAP_LAST QRN_CAP_RNG_ENABLED
#define QRN_STAT_LAST QRN_TESTRANDOMGENERATOR

// The records travel as they lie in memory, as 32-bit little-endian words.
static_assert(std::endian::native == std::endian::little);

// Random-number and FIPS-test requests.
struct QRN_REQUEST {
  DWORD Status;  // 0xFFFF before the request; the driver writes its status
  DWORD Value;   // the random number, or the FIPS pass flag in the low byte
};
static_assert(sizeof(QRN_REQUEST) == 8);
static_assert(offsetof(QRN_REQUEST, Status) == 0);
static_assert(offsetof(QRN_REQUEST, Value) == 4);
static_assert(sizeof(QRN_REQUEST) == channel::kGetRandomNumber.record_size);
static_assert(sizeof(QRN_REQUEST) == channel::kTestRandomGenerator.record_size);

// Capability and statistic requests.
struct QRN_INDEX_REQUEST {
  DWORD Status;  // 0xFFFF before the request; the driver writes its status
  DWORD Index;   // the capability or statistic index
  DWORD Value;   // the value asked for
};
static_assert(sizeof(QRN_INDEX_REQUEST) == 12);
static_assert(offsetof(QRN_INDEX_REQUEST, Status) == 0);
static_assert(offsetof(QRN_INDEX_REQUEST, Index) == 4);
static_assert(offsetof(QRN_INDEX_REQUEST, Value) == 8);
static_assert(sizeof(QRN_INDEX_REQUEST) == channel::kGetCapability.record_size);
static_assert(sizeof(QRN_INDEX_REQUEST) == channel::kGetStatistic.record_size);
