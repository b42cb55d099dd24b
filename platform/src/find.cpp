// Directory searches: FindFirstFileA / FindNextFileA / FindClose over opendir(3), with the wild
// cards * and ? matched without regard to case.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/src/internal.h"

namespace win32 {
namespace {

// Runs a directory search from a snapshot. FindFirstFileA splits the path into directory and
// pattern, keeps the entries whose names Match accepts, lets Describe fill their WIN32_FIND_DATAA
// records, and stores those in a FindObject behind a new handle. FindNextFileA then hands them out
// by advancing that object's index, without reading the directory again, and FindClose gives the
// handle back.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// After a mismatch the last '*' takes one more character and matching restarts just behind it. For
// "*ab" against "aab", 'b' fails on the second 'a', so resume moves to index 1 and "ab" matches
// from there.
bool Match(const char* pattern, const char* name) {
  // Iterative wild-card match with one point of return for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || Lower(*pattern) == Lower(*name)) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // "name.*" also matches "name", as on Windows.
  if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0') return true;
  return *pattern == '\0';
}

// The Unix epoch itself gives 116444736000000000, split into high 0x019DB1DE and low 0xD53E8000.
FILETIME ToFileTime(const struct timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  uint64_t t = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
               static_cast<uint64_t>(ts.tv_nsec) / 100;
  return {static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

class FindObject : public Object {
 public:
  // Guards next, since threads may share one search handle; entries is filled before the handle
  // exists and only read afterwards.
  std::mutex mutex;
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

bool Describe(const std::string& full, const std::string& name, WIN32_FIND_DATAA* data) {
  // The copy at the end takes size() + 1 bytes, so the longest name accepted has MAX_PATH - 1
  // characters.
  if (name.size() >= MAX_PATH) return false;
  struct stat st {};
  // stat follows symbolic links, so a dangling link, like a file removed since it was listed, is
  // left out of the results.
  if (::stat(full.c_str(), &st) != 0) return false;
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!S_ISDIR(st.st_mode) && ::access(full.c_str(), W_OK) != 0) {
    data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace
}  // namespace win32

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || *lpFileName == '\0' || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string name = lpFileName;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  size_t slash = name.rfind('/');
  std::string dir_part = slash == std::string::npos ? "" : name.substr(0, slash);
  std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
  if (slash == 0) dir_part.assign(1, '/');
  std::string dir = dir_part.empty() ? "" : win32::PosixPath(dir_part.c_str());
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (win32::Match(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir promises no order; sorting by bytes makes the results repeatable.
  std::sort(names.begin(), names.end());
  auto find = std::make_shared<win32::FindObject>();
  for (const std::string& n : names) {
    WIN32_FIND_DATAA data;
    std::string full = dir.empty() ? n : (dir.back() == '/' ? dir + n : dir + "/" + n);
    if (win32::Describe(full, n, &data)) find->entries.push_back(data);
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = find->entries[0];
  find->next = 1;
  HANDLE handle = win32::InsertHandle(find);
  // InsertHandle reports failure as null, while this function's failure value is
  // INVALID_HANDLE_VALUE.
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = win32::LookupHandleAs<win32::FindObject>(hFindFile);
  if (!find) return win32::Fail(ERROR_INVALID_HANDLE);
  if (lpFindFileData == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(find->mutex);
  // next stays at the end, so further calls keep failing the same way.
  if (find->next >= find->entries.size()) return win32::Fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  // The type check keeps FindClose from closing a handle to another kind of object.
  if (!win32::LookupHandleAs<win32::FindObject>(hFindFile)) {
    return win32::Fail(ERROR_INVALID_HANDLE);
  }
  return CloseHandle(hFindFile);
}
