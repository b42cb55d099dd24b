// Helpers of the shell's and the viewer's GUI tests (see ShellFixture.h).
#include "tests/ui/ShellFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "log/LogFile.h"
#include "tests/support/TempWorkingDir.h"

namespace shell_test {

std::string ReadLog() {
  // Lines still buffered in the open log would be missing from the read below. A log file that
  // does not exist reads as an empty string.
  if (theLogFile.m_bOpen) theLogFile.Flush();
  std::ifstream in("Probix.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RECT ClientRectOf(CWnd* pParent, CWnd* pChild) {
  RECT rc;
  pChild->GetWindowRect(&rc);
  // GetWindowRect gives screen coordinates; this converts both corners in place.
  pParent->ScreenToClient(&rc);
  return rc;
}

}  // namespace shell_test

namespace shell_test {

namespace {

// The flag tells an unset variable from one set to an empty string, and the value is copied
// because a later setenv may invalidate getenv's pointer.
void SaveEnv(const char* name, std::string& old, bool& had) {
  const char* value = std::getenv(name);
  had = value != nullptr;
  old = had ? value : "";
}

void RestoreEnv(const char* name, const std::string& old, bool had) {
  if (had)
    ::setenv(name, old.c_str(), 1);
  else
    ::unsetenv(name);
}

}  // namespace

RecordingWindowsDir::RecordingWindowsDir(Notepad notepad, const std::string& dir) {
  namespace fs = std::filesystem;
  // Remembers whether the folder was made here, since the destructor must leave a folder passed in
  // by the caller in place.
  m_bOwnPath = dir.empty();
  m_path = m_bOwnPath ? test_support::MakeTempDirectory("probix-windows") : dir;
  m_records = test_support::MakeTempDirectory("probix-records");
  if (notepad != kNone)
    fs::copy_file(RECORDING_NOTEPAD, fs::path(m_path) / "notepad.exe",
                  fs::copy_options::overwrite_existing);
  // All three are saved before the first is changed. Objects that are nested and destroyed in
  // reverse order therefore each put back what they found.
  SaveEnv("WINDIR", m_oldWindir, m_bHadWindir);
  SaveEnv("RECORDER_DIR", m_oldRecorderDir, m_bHadRecorderDir);
  SaveEnv("RECORDER_EXIT", m_oldExit, m_bHadExit);
  ::setenv("WINDIR", m_path.c_str(), 1);
  ::setenv("RECORDER_DIR", m_records.c_str(), 1);
  // The variable is cleared in the other modes so that a value from outside cannot make the
  // recorder exit.
  if (notepad == kRecordingThatExits)
    ::setenv("RECORDER_EXIT", "1", 1);
  else
    ::unsetenv("RECORDER_EXIT");
}

RecordingWindowsDir::~RecordingWindowsDir() {
  // Must come before the records are removed, as they hold the process ids. An id of 0, which atoi
  // gives for a name without a number, is skipped because kill would take it as the whole process
  // group.
  for (const ViewerRecord& r : Records())
    if (r.pid > 0 && ProcessRunning(r.pid)) ::kill(r.pid, SIGKILL);
  RestoreEnv("WINDIR", m_oldWindir, m_bHadWindir);
  RestoreEnv("RECORDER_DIR", m_oldRecorderDir, m_bHadRecorderDir);
  RestoreEnv("RECORDER_EXIT", m_oldExit, m_bHadExit);
  test_support::RemoveTree(m_records);
  if (m_bOwnPath) test_support::RemoveTree(m_path);
}

std::vector<ViewerRecord> RecordingWindowsDir::Records() const {
  namespace fs = std::filesystem;
  std::vector<std::pair<long long, ViewerRecord>> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(m_records, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("record-", 0) != 0 || name.size() < 5 || name.substr(name.size() - 4) != ".txt")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ViewerRecord r;
    // The number starts after the seven characters of "record-" and atoi stops at the dot:
    // "record-412.txt" gives 412.
    r.pid = std::atoi(name.c_str() + 7);
    std::size_t pos = 0;
    // Takes the next line and moves pos past it, even when the key does not match and the result
    // is empty. The calls below must therefore keep the order of the lines in the record.
    auto line = [&](const char* key) {
      const std::size_t end = text.find('\n', pos);
      std::string value = text.substr(pos, end - pos);
      pos = end == std::string::npos ? text.size() : end + 1;
      const std::string prefix = std::string(key) + "=";
      return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
    };
    const long long started = std::atoll(line("started").c_str());
    r.args = line("args");
    r.inherited = line("inherited");
    r.cwd = line("cwd");
    r.found = line("found") == "1";
    // What follows the five key lines is taken as it is, with its own newlines.
    r.content = text.substr(pos);
    found.emplace_back(started, r);
  }
  // A directory is listed in no fixed order, so records are sorted by start value, with the
  // process id deciding between equal ones.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second.pid < b.second.pid);
  });
  std::vector<ViewerRecord> records;
  for (auto& f : found) records.push_back(f.second);
  return records;
}

bool RecordingWindowsDir::WaitForRecords(std::size_t n) const {
  // 1000 rounds of 10 ms make up the 10 seconds; the work done in each round comes on top.
  for (int i = 0; i < 1000; ++i) {
    if (Records().size() >= n) return true;
    test_support::ProcessEvents();
    ::usleep(10000);
  }
  return false;
}

bool ProcessRunning(int pid) {
  // Read with plain calls: the entry may vanish while it is read, when the process is reaped.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string stat(buffer, static_cast<std::size_t>(n));
  // The command name stands in parentheses and may itself contain ")" or blanks, so the last one
  // is taken: in "412 (a) b) S 1" the state is the S two characters after it.
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  const char state = stat[paren + 2];
  // An ended child keeps its /proc entry as a zombie until its parent waits for it, so the entry
  // alone does not prove that it runs.
  return state != 'Z' && state != 'X';
}

bool WaitForProcessEnd(int pid) {
  for (int i = 0; i < 1000; ++i) {
    if (!ProcessRunning(pid)) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace shell_test
