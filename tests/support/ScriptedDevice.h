// ScriptedDevice: an in-process stand-in for the random-number device, which answers each request
// as the test has scripted it for the request's control code (and index), and counts opens and
// requests so that a test can tell how often the device was opened and asked.
//
// On Linux it serves the device channel (SOCK_SEQPACKET, one request and one answer per packet) on
// a socket "QRNGDEV" in a fresh private directory and points QRNG_DEVICE_DIR there for its
// lifetime. On Windows it attaches to the scripted kernel driver (qrngscript.sys, which must be
// loaded: the CTest label scripted) through \\.\QRNGSCRIPT; the driver then serves \\.\QRNGDEV and
// hands every request to this object. Only one ScriptedDevice serves at a time.
//
//   test_support::ScriptedDevice device;  // serves from now on
//   // random numbers: status 0, value 42
//   device.Script(channel::kGetRandomNumber.code, test_support::Reply(0, 42));
//   ... code under test ...
//   EXPECT_EQ(device.Connections(), 1u);
//
// Unscripted requests of the four known codes are answered with status 0 and value 0. A request
// whose code is not one of the four, or whose sizes do not fit its record, is refused (ok 0, no
// output), as the daemon does. On Linux a packet that is not a well-formed request ends the
// connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel/operations.h"  // the codes that Script and Requests take
#include "tests/support/Environment.h"    // ScopedEnv, which the device tests use with it

namespace test_support {

// How the device answers one request.
struct Answer {
  enum class Kind {
    kReply,       // ok 1 and the record with Status and Value filled in
    kEchoIndex,   // ok 1 and the record with Status filled in and Value set to its second word
                  // (the index of a capability or statistic request; an 8-byte record's Value)
    kOtherIndex,  // as kReply, but the record's Index (second word) replaced by `index`: an
                  // answer that belongs to another request
    kRefuse,      // ok 0 and no output: the driver did not carry the request out (on
                  // Windows an error status: DeviceIoControl fails, the buffer untouched)
    kNoOutput,    // ok 1 but no output bytes: the driver wrote nothing into the record
    kSilent,      // no answer at all; the connection stays open (on Windows the request waits
                  // until the device stops or goes)
#ifndef _WIN32
    kHangUp,  // the connection is closed instead of answering
#endif
  };
  Kind kind = Kind::kReply;
  uint32_t status = 0;
  uint32_t value = 0;
  uint32_t index = 0;  // kOtherIndex only
};

inline Answer Reply(uint32_t status, uint32_t value = 0) {
  return {Answer::Kind::kReply, status, value};
}
inline Answer EchoIndex(uint32_t status = 0) {
  return {Answer::Kind::kEchoIndex, status, 0};
}
inline Answer OtherIndex(uint32_t index, uint32_t status, uint32_t value) {
  return {Answer::Kind::kOtherIndex, status, value, index};
}
inline Answer Refuse() {
  return {Answer::Kind::kRefuse, 0, 0};
}
inline Answer NoOutput() {
  return {Answer::Kind::kNoOutput, 0, 0};
}
inline Answer Silent() {
  return {Answer::Kind::kSilent, 0, 0};
}
#ifndef _WIN32
inline Answer HangUp() {
  return {Answer::Kind::kHangUp, 0, 0};
}
#endif

// One request as it arrived.
struct Request {
  uint32_t code = 0;
  uint32_t out_len = 0;
  std::vector<unsigned char> input;  // the record as the client sent it
  // The record's n-th 32-bit word (little-endian), or 0 when the input is shorter.
  uint32_t Word(std::size_t n) const;
};

class ScriptedDevice {
 public:
#ifdef _WIN32
  // Attaches to the scripted driver: \\.\QRNGDEV opens from now on. Throws std::runtime_error when
  // the driver is not loaded or another ScriptedDevice serves.
  ScriptedDevice();
#else
  // Creates a private 0700 directory, sets QRNG_DEVICE_DIR to it and starts serving the device
  // socket `name` there. The previous QRNG_DEVICE_DIR comes back on destruction.
  explicit ScriptedDevice(const std::string& name = "QRNGDEV");
#endif
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // Every later request with this code is answered so, whatever its index.
  void Script(uint32_t code, Answer answer);
  // Requests with this code and this index (the record's second word) are answered so; this
  // takes precedence over the code's own script.
  void Script(uint32_t code, uint32_t index, Answer answer);
  // Forgets all scripts and counts.
  void Reset();

  // The nth request with this code from now on waits for its answer until ReleaseAnswer(): the
  // client is then inside that call for as long as the test needs.
  void HoldAnswer(uint32_t code, unsigned nth);
  bool HoldingAnswer() const;  // that request has come and waits
  void ReleaseAnswer();

#ifndef _WIN32
  // From now on the first `admitted` new connections are admitted and every later one is
  // refused with this reason (channel::kRefusedQuota, ...) and closed. By default all are
  // admitted.
  void RefuseConnectionsAfter(unsigned admitted, uint32_t reason);

#endif

  // Stops serving: opens fail from now on (the device is missing). On Linux the socket goes
  // away and open connections are closed; the directory stays, still named by QRNG_DEVICE_DIR.
  // On Windows handles that are open stay open, but every request on them fails, and requests
  // that wait for their answer fail at once.
  void Stop();
#ifndef _WIN32
  // Stops serving and serves again at the same place, as a daemon that restarts: the clients'
  // connections end, and new ones reach the new server. Scripts and counts are kept.
  void Restart();

  std::string Directory() const;
  unsigned Refused() const;  // connections accepted and refused so far
#endif
  // Connections accepted and admitted so far; on Windows, opens of the device so far.
  unsigned Connections() const;
  // Connections the client still holds open; on Windows, the device's handles not closed yet.
  unsigned OpenConnections() const;
  unsigned Requests() const;  // requests received, whatever their answer
  unsigned Requests(uint32_t code) const;
  std::vector<Request> Received() const;  // every request, in the order of arrival

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace test_support
