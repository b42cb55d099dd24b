// The answers of the scripted device, from its scripts.
#include "tests/support/ScriptedAnswers.h"

#include "platform/channel/format.h"
#include "platform/channel/operations.h"

namespace test_support {

uint32_t Request::Word(std::size_t n) const {
  if (input.size() < (n + 1) * 4) return 0;
  return channel::LoadLE32(&input[n * 4]);
}

namespace scripted {

void Scripts::Clear() {
  by_code_.clear();
  by_index_.clear();
}

Answer Scripts::For(const Request& r) const {
  std::size_t record = channel::RecordSize(r.code);
  if (record == 0 || r.input.size() != record || r.out_len != record) return Refuse();
  if (channel::CarriesIndex(r.code)) {
    if (auto it = by_index_.find({r.code, r.Word(1)}); it != by_index_.end()) return it->second;
  }
  if (auto it = by_code_.find(r.code); it != by_code_.end()) return it->second;
  return Reply(0, 0);
}

std::vector<unsigned char> RecordOf(const Request& request, const Answer& answer) {
  std::vector<unsigned char> out = request.input;
  const std::size_t record = out.size();
  channel::StoreLE32(&out[0], answer.status);
  if (answer.kind == Answer::Kind::kEchoIndex) {
    channel::StoreLE32(&out[record - 4], request.Word(1));
  } else {
    channel::StoreLE32(&out[record - 4], answer.value);
  }
  if (answer.kind == Answer::Kind::kOtherIndex) channel::StoreLE32(&out[4], answer.index);
  return out;
}

}  // namespace scripted
}  // namespace test_support
