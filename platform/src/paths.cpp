// Windows file names on a POSIX file system: separators, the current directory, names found
// without regard to case, and GetCurrentDirectoryA / GetFullPathNameA.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/src/internal.h"

namespace win32 {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// The entry of dir whose name equals name without regard to case; empty when there is none. Of
// several, the one that sorts first wins, so the choice does not depend on directory order.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (EqualNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::string PosixPath(const char* windows_name) {
  std::string path = windows_name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Walk the components; a component that does not exist as written is looked for without regard
  // to case, as Windows file systems compare names.
  std::string resolved;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    resolved.push_back('/');
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(pos, end - pos);
    bool last = end == path.size();
    if (!component.empty()) {
      std::string candidate = resolved + component;
      struct stat st {};
      if (component != "." && component != ".." && ::lstat(candidate.c_str(), &st) != 0 &&
          errno == ENOENT) {
        std::string dir = resolved.empty() ? "." : resolved;
        std::string match = FindNoCase(dir, component);
        if (!match.empty()) candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (!last) {
      if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    }
    pos = end + 1;
  }
  return resolved;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace win32

namespace {

// Copies text by the Windows length rules: the length without the zero when it fits, else the
// size needed with the zero and nothing written.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string cwd = win32::CurrentDirectory();
  if (cwd.empty()) {
    win32::FailErrno();
    return 0;
  }
  return CopyOut(cwd, lpBuffer, nBufferLength);
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                              LPSTR* lpFilePart) {
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string name = lpFileName;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name[0] != '/') {
    std::string cwd = win32::CurrentDirectory();
    if (cwd.empty()) {
      win32::FailErrno();
      return 0;
    }
    name = cwd + "/" + name;
  }
  // Lexical clean-up, as Windows does it: "." goes, ".." takes the previous component away.
  std::vector<std::string> parts;
  size_t pos = 1;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  bool trailing = name.back() == '/';
  std::string full = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    full += parts[i];
    if (i + 1 < parts.size() || trailing) full += '/';
  }
  if (full.size() > 1 && full.back() == '/' && !trailing) full.pop_back();
  DWORD result = CopyOut(full, lpBuffer, nBufferLength);
  if (lpFilePart != nullptr && result < nBufferLength && lpBuffer != nullptr) {
    size_t slash = full.rfind('/');
    *lpFilePart = (slash + 1 < full.size()) ? lpBuffer + slash + 1 : nullptr;
  }
  return result;
}
