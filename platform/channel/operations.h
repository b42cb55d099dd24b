// The device channel's operations: the four device-control codes a client sends and the size of
// the record each one carries (the record is the request's input and the answer's output alike).
// This table is the one place the clients' side writes them down: the driver library, the test
// doubles and the benchmarks take the codes and sizes from here. Header-only, like format.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace channel {

struct Operation {
  uint32_t code;         // the device-control code
  uint32_t record_size;  // bytes of the record, in and out
};

// The two records: Status, Index and Value for the indexed requests, Status and Value for the
// others; each field a 32-bit little-endian word.
inline constexpr uint32_t kIndexedRecordSize = 12;
inline constexpr uint32_t kPlainRecordSize = 8;

inline constexpr Operation kGetCapability{0x00222010, kIndexedRecordSize};
inline constexpr Operation kGetRandomNumber{0x00222014, kPlainRecordSize};
inline constexpr Operation kTestRandomGenerator{0x00222018, kPlainRecordSize};
inline constexpr Operation kGetStatistic{0x0022201C, kIndexedRecordSize};

inline constexpr Operation kOperations[] = {kGetCapability, kGetRandomNumber, kTestRandomGenerator,
                                            kGetStatistic};

// The record size of a control code; 0 for a code that names no operation.
constexpr uint32_t RecordSize(uint32_t code) {
  for (const Operation& operation : kOperations) {
    if (operation.code == code) return operation.record_size;
  }
  return 0;
}

// Whether a code's record carries an Index word between Status and Value.
constexpr bool CarriesIndex(uint32_t code) {
  return RecordSize(code) == kIndexedRecordSize;
}

}  // namespace channel
