// What the scripted device answers, the same on Linux (over the device socket) and on Windows
// (through the scripted kernel driver): the scripts by code and index, the check of a request's
// sizes, and the record that comes back.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/ScriptedDevice.h"

namespace test_support::scripted {

class Scripts {
 public:
  void Set(uint32_t code, Answer answer) { by_code_[code] = answer; }
  void Set(uint32_t code, uint32_t index, Answer answer) { by_index_[{code, index}] = answer; }
  void Clear();
  // The answer scripted for the request: by its code and index, else by its code, else status 0
  // with value 0. A request whose code is not one of the four, or whose sizes do not fit its
  // record, is refused whatever the script.
  Answer For(const Request& request) const;

 private:
  std::map<uint32_t, Answer> by_code_;
  std::map<std::pair<uint32_t, uint32_t>, Answer> by_index_;
};

// The record of a kReply, kEchoIndex or kOtherIndex answer: the request's record with Status and
// Value filled in (and, for kOtherIndex, another Index). For a request that For() did not refuse.
std::vector<unsigned char> RecordOf(const Request& request, const Answer& answer);

}  // namespace test_support::scripted
