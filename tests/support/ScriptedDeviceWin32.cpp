// The scripted device on Windows: attached to the scripted kernel driver's control device, one
// server thread keeps a NEXT request pending there, takes each client request it completes with,
// and answers it from the scripts with an ANSWER request (or, for a held answer, leaves that to
// ReleaseAnswer).
#include "tests/support/ScriptedDevice.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "tests/support/ScriptedAnswers.h"
#include "tests/windows-device/scripted/control.h"

namespace test_support {
namespace {

// One request on the control device, waited for; FALSE when it failed.
BOOL Control(HANDLE control, DWORD code, const void* in, DWORD in_len, void* out, DWORD out_len) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return FALSE;
  DWORD got = 0;
  BOOL ok = DeviceIoControl(control, code, const_cast<void*>(in), in_len, out, out_len, nullptr,
                            &overlapped);
  if (ok || GetLastError() == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(control, &overlapped, &got, TRUE);
  }
  CloseHandle(overlapped.hEvent);
  return ok;
}

// The driver's answer for a request, or nothing for one that is never answered.
std::optional<QRNG_SCRIPT_ANSWER> AnswerRecord(unsigned long long id, const Request& request,
                                               const Answer& answer) {
  QRNG_SCRIPT_ANSWER record{};
  record.Id = id;
  record.Kind = QRNG_SCRIPT_SUCCEED;
  switch (answer.kind) {
    case Answer::Kind::kSilent:
      return std::nullopt;
    case Answer::Kind::kRefuse:
      record.Kind = QRNG_SCRIPT_FAIL;
      break;
    case Answer::Kind::kNoOutput:
      break;
    case Answer::Kind::kReply:
    case Answer::Kind::kEchoIndex:
    case Answer::Kind::kOtherIndex: {
      std::vector<unsigned char> out = scripted::RecordOf(request, answer);
      record.Length = static_cast<unsigned>(out.size());
      std::copy(out.begin(), out.end(), record.Output);
      break;
    }
  }
  return record;
}

}  // namespace

struct ScriptedDevice::State {
  HANDLE control = INVALID_HANDLE_VALUE;  // opened for overlapped requests
  HANDLE stop_event = nullptr;
  std::thread server;

  mutable std::mutex mutex;  // guards everything below
  bool stopped = false;
  scripted::Scripts scripts;
  std::vector<Request> received;
  unsigned opens_at_reset = 0;
  // A held answer: the hold_left-th request with hold_code waits, unanswered, until released.
  uint32_t hold_code = 0;
  unsigned hold_left = 0;
  bool holding = false;
  bool released = false;
  std::optional<QRNG_SCRIPT_ANSWER> held;

  void Serve();
  void Take(const QRNG_SCRIPT_REQUEST& incoming);
  QRNG_SCRIPT_COUNTS Counts() const;
  void SendAnswer(const std::optional<QRNG_SCRIPT_ANSWER>& answer) const {
    // An answer for a request that has gone meanwhile fails; nothing is left to do then.
    if (answer) Control(control, IOCTL_QRNG_SCRIPT_ANSWER, &*answer, sizeof *answer, nullptr, 0);
  }
};

QRNG_SCRIPT_COUNTS ScriptedDevice::State::Counts() const {
  QRNG_SCRIPT_COUNTS counts{};
  if (!Control(control, IOCTL_QRNG_SCRIPT_COUNTS, nullptr, 0, &counts, sizeof counts)) {
    throw std::runtime_error("the scripted driver does not tell its counts");
  }
  return counts;
}

void ScriptedDevice::State::Take(const QRNG_SCRIPT_REQUEST& incoming) {
  Request request;
  request.code = incoming.Code;
  request.out_len = incoming.OutputLength;
  request.input.assign(incoming.Input, incoming.Input + incoming.Copied);
  std::optional<QRNG_SCRIPT_ANSWER> answer;
  {
    std::lock_guard lock(mutex);
    received.push_back(request);
    answer = AnswerRecord(incoming.Id, request, scripts.For(request));
    if (hold_left > 0 && request.code == hold_code && --hold_left == 0 && !released) {
      holding = true;
      held = answer;
      return;
    }
  }
  SendAnswer(answer);
}

void ScriptedDevice::State::Serve() {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return;
  for (;;) {
    QRNG_SCRIPT_REQUEST incoming{};
    ResetEvent(overlapped.hEvent);
    BOOL ok = DeviceIoControl(control, IOCTL_QRNG_SCRIPT_NEXT, nullptr, 0, &incoming,
                              sizeof incoming, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) break;  // detached
    HANDLE events[] = {overlapped.hEvent, stop_event};
    DWORD got = 0;
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(control, &overlapped);
      GetOverlappedResult(control, &overlapped, &got, TRUE);
      break;
    }
    if (!GetOverlappedResult(control, &overlapped, &got, FALSE) || got != sizeof incoming) break;
    Take(incoming);
  }
  CloseHandle(overlapped.hEvent);
}

ScriptedDevice::ScriptedDevice() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.control = CreateFileA("\\\\.\\QRNGSCRIPT", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
  if (s.control == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("the scripted driver qrngscript.sys is not loaded (error " +
                             std::to_string(GetLastError()) + " opening \\\\.\\QRNGSCRIPT)");
  }
  s.stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (s.stop_event == nullptr ||
      !Control(s.control, IOCTL_QRNG_SCRIPT_ATTACH, nullptr, 0, nullptr, 0)) {
    DWORD error = GetLastError();
    if (s.stop_event != nullptr) CloseHandle(s.stop_event);
    CloseHandle(s.control);
    throw std::runtime_error("cannot attach to the scripted driver (error " +
                             std::to_string(error) + "): another scripted device serves");
  }
  s.opens_at_reset = s.Counts().Opens;
  s.server = std::thread([&s] { s.Serve(); });
}

ScriptedDevice::~ScriptedDevice() {
  Stop();
  CloseHandle(state_->stop_event);
  CloseHandle(state_->control);
}

void ScriptedDevice::Stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped) return;
    s.stopped = true;
    s.holding = false;
    s.held.reset();
  }
  // Fails every request that waits, the server's NEXT among them.
  Control(s.control, IOCTL_QRNG_SCRIPT_DETACH, nullptr, 0, nullptr, 0);
  SetEvent(s.stop_event);
  if (s.server.joinable()) s.server.join();
}

void ScriptedDevice::Script(uint32_t code, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.Set(code, answer);
}

void ScriptedDevice::Script(uint32_t code, uint32_t index, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.Set(code, index, answer);
}

void ScriptedDevice::Reset() {
  unsigned opens = state_->Counts().Opens;
  std::lock_guard lock(state_->mutex);
  state_->scripts.Clear();
  state_->received.clear();
  state_->opens_at_reset = opens;
}

void ScriptedDevice::HoldAnswer(uint32_t code, unsigned nth) {
  std::lock_guard lock(state_->mutex);
  state_->hold_code = code;
  state_->hold_left = nth;
  state_->released = false;
}

bool ScriptedDevice::HoldingAnswer() const {
  std::lock_guard lock(state_->mutex);
  return state_->holding;
}

void ScriptedDevice::ReleaseAnswer() {
  std::optional<QRNG_SCRIPT_ANSWER> answer;
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    if (!state_->holding) return;
    state_->holding = false;
    answer = state_->held;
    state_->held.reset();
  }
  state_->SendAnswer(answer);
}

unsigned ScriptedDevice::Connections() const {
  unsigned opens = state_->Counts().Opens;
  std::lock_guard lock(state_->mutex);
  return opens - state_->opens_at_reset;
}

unsigned ScriptedDevice::OpenConnections() const {
  return state_->Counts().Handles;
}

unsigned ScriptedDevice::Requests() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<unsigned>(state_->received.size());
}

unsigned ScriptedDevice::Requests(uint32_t code) const {
  std::lock_guard lock(state_->mutex);
  unsigned n = 0;
  for (const Request& r : state_->received) n += r.code == code;
  return n;
}

std::vector<Request> ScriptedDevice::Received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

}  // namespace test_support
