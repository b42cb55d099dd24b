// Profile (INI) files, read only, as Windows reads them: GetPrivateProfileStringA and
// GetPrivateProfileIntA. A file name without a path is looked up in the Windows directory.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/src/internal.h"

namespace {

constexpr size_t kMaxProfileBytes = 16u << 20;  // a larger file is not a profile

struct Entry {
  std::string key;
  std::string value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The file a profile name stands for: no path means the Windows directory.
std::string ProfilePath(const char* file_name) {
  std::string name = file_name;
  if (name.find_first_of("\\/") == std::string::npos) {
    char dir[4096];
    UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
    if (n == 0 || n >= sizeof(dir)) return {};
    name = std::string(dir) + "\\" + name;
  }
  return win32::PosixPath(name.c_str());
}

std::optional<std::vector<Section>> ReadProfile(const char* file_name) {
  std::string path = ProfilePath(file_name);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) > kMaxProfileBytes) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<Section> sections;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string text = Trim(line);
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      size_t close = text.find(']');
      sections.push_back(
          {Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos || sections.empty()) continue;
    std::string value = Trim(text.substr(equals + 1));
    // A value in matching quotes is given without them.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    sections.back().entries.push_back({Trim(text.substr(0, equals)), value});
  }
  return sections;
}

const Section* FindSection(const std::vector<Section>& sections, const char* name) {
  for (const Section& s : sections) {
    if (win32::EqualNoCase(s.name, name)) return &s;
  }
  return nullptr;
}

const Entry* FindEntry(const Section& section, const char* key) {
  for (const Entry& e : section.entries) {
    if (win32::EqualNoCase(e.key, key)) return &e;
  }
  return nullptr;
}

// Copies one text, cut to fit: the result counts the characters copied without the zero.
DWORD CopyText(const std::string& text, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// Copies a list of names, each with its zero, and one more zero at the end. A list cut short
// ends in two zeros as well and counts size - 2, as on Windows.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  if (size == 1) {
    out[0] = '\0';
    return 0;
  }
  size_t n = 0;
  for (const std::string& name : names) {
    if (n + name.size() + 2 > size) {
      size_t room = size - 2 - n;
      std::memcpy(out + n, name.data(), room);
      out[size - 2] = '\0';
      out[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(out + n, name.c_str(), name.size() + 1);
    n += name.size() + 1;
  }
  out[n] = '\0';
  if (n == 0 && size > 1) out[1] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  // Windows drops the blanks at the end of the default.
  std::string fallback = lpDefault == nullptr ? "" : lpDefault;
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  std::optional<std::vector<Section>> sections;
  if (lpFileName != nullptr && *lpFileName != '\0') sections = ReadProfile(lpFileName);
  if (!sections) SetLastError(ERROR_FILE_NOT_FOUND);
  if (lpAppName == nullptr) {
    std::vector<std::string> names;
    if (sections) {
      for (const Section& s : *sections) names.push_back(s.name);
    }
    return CopyList(names, lpReturnedString, nSize);
  }
  const Section* section = sections ? FindSection(*sections, lpAppName) : nullptr;
  if (lpKeyName == nullptr) {
    std::vector<std::string> keys;
    if (section != nullptr) {
      for (const Entry& e : section->entries) keys.push_back(e.key);
    }
    return CopyList(keys, lpReturnedString, nSize);
  }
  const Entry* entry = section ? FindEntry(*section, lpKeyName) : nullptr;
  if (entry == nullptr && sections) SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyText(entry ? entry->value : fallback, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                  LPCSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr || lpFileName == nullptr) {
    return static_cast<UINT>(nDefault);
  }
  std::optional<std::vector<Section>> sections = ReadProfile(lpFileName);
  const Section* section = sections ? FindSection(*sections, lpAppName) : nullptr;
  const Entry* entry = section ? FindEntry(*section, lpKeyName) : nullptr;
  if (entry == nullptr) return static_cast<UINT>(nDefault);
  // The longest number at the start of the value counts: decimal, or hexadecimal after "0x".
  // No number gives 0, and so does a negative one.
  const std::string& v = entry->value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  uint32_t value = 0;
  if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
    for (i += 2; i < v.size(); ++i) {
      char c = v[i];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      value = value * 16 + digit;
    }
  } else {
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint32_t>(v[i] - '0');
    }
  }
  return negative ? 0 : value;
}
