// Fuzz target: request packets as they arrive on one connection, decoded and answered by the
// device. The first byte picks the device (enabled, with or without an RNG, a good, stuck or
// failing source); the rest is packets, each after a 2-byte little-endian length. Checks that
// every answer is well formed and fits the request, and that the totals count what was asked.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qrngd/core/driver.h"
#include "qrngd/core/protocol.h"
#include "tests/qrngd/scripted_source.h"

namespace {

class NullLog : public qrngd::Log {
 public:
  void Line(const std::string&) override {}
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t config = data[0];
  ++data;
  --size;

  NullLog log;
  auto source = std::make_unique<test_support::ScriptedSource>();
  test_support::ScriptedSource* scripted = source.get();
  if (config & 4) {
    for (int i = 0; i < 700; ++i) scripted->Script({0x5A5A5A5A});
  }
  if (config & 8) scripted->SetFailing(true);
  qrngd::Generator generator(std::move(source), log);
  const bool rng = (config & 2) == 0;
  qrngd::Driver driver(rng ? &generator : nullptr, (config & 1) == 0, log);

  uint32_t random_requests = 0, test_requests = 0;
  while (size >= 2) {
    std::size_t length = data[0] | (std::size_t{data[1]} << 8);
    data += 2;
    size -= 2;
    if (length > size) length = size;
    const uint8_t* packet = data;
    data += length;
    size -= length;

    std::optional<qrngd::Request> request = qrngd::DecodeRequest(packet, length);
    if (!request) {
      // Not a request: the connection would end here.
      Check(length < 16 || length > channel::kMaxRequestPacket ||
            channel::LoadLE32(packet) != channel::kRequestMagic ||
            channel::LoadLE32(packet + 8) > channel::kMaxPayload ||
            channel::LoadLE32(packet + 12) > channel::kMaxPayload ||
            length != 16 + channel::LoadLE32(packet + 8));
      break;
    }
    Check(request->in_len <= channel::kMaxPayload && request->out_len <= channel::kMaxPayload);
    Check(length == 16 + request->in_len);

    std::vector<unsigned char> answer = driver.Answer(*request);
    Check(answer.size() >= 12);
    Check(channel::LoadLE32(&answer[0]) == channel::kAnswerMagic);
    uint32_t ok = channel::LoadLE32(&answer[4]);
    uint32_t out_bytes = channel::LoadLE32(&answer[8]);
    Check(ok <= 1);
    Check(answer.size() == 12 + out_bytes);
    Check(out_bytes <= request->out_len);
    std::size_t record = qrngd::RecordSize(request->code);
    bool fits = record != 0 && request->in_len == record && request->out_len >= record;
    Check((ok == 1) == fits);
    if (!ok) {
      Check(out_bytes == 0);
      continue;
    }
    Check(out_bytes == record);
    uint32_t status = channel::LoadLE32(&answer[12]);
    Check(status == qrngd::QRN_SUCCESS || status == qrngd::QRN_ERR_DISABLED ||
          status == qrngd::QRN_ERR_INDEX || status == qrngd::QRN_ERR_FIPS ||
          status == qrngd::QRN_ERR_UNKNOWN);
    // Everything but Status and Value comes back as it was sent.
    if (record == sizeof(qrngd::QrnIndexRequest)) {
      Check(std::memcmp(&answer[16], request->input + 4, 4) == 0);
    }
    if (request->code == qrngd::IOCTL_QRN_GET_RANDOM_NUMBER) ++random_requests;
    if (request->code == qrngd::IOCTL_QRN_TEST_RANDOM_GENERATOR) {
      ++test_requests;
      if (status == qrngd::QRN_SUCCESS) Check(channel::LoadLE32(&answer[16]) <= 1);
    }
  }
  uint32_t total = 0;
  Check(driver.GetStatistic(qrngd::QRN_GETRANDOMNUMBER, &total) == qrngd::QRN_SUCCESS);
  Check(total == random_requests);
  Check(driver.GetStatistic(qrngd::QRN_TESTRANDOMGENERATOR, &total) == qrngd::QRN_SUCCESS);
  Check(total == test_requests);
  return 0;
}
