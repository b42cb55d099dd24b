// The run-time library's _splitpath and _makepath, on forward and back slashes. Parts are cut to
// the _MAX_ sizes, so buffers of those sizes are never overrun.
#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

void Store(char* out, const char* begin, size_t length, size_t size) {
  if (out == nullptr) return;
  if (length > size - 1) length = size - 1;
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  if (path == nullptr) path = "";
  const char* p = path;
  size_t drive_length = 0;
  if (p[0] != '\0' && p[1] == ':') drive_length = 2;
  Store(drive, p, drive_length, _MAX_DRIVE);
  p += drive_length;
  const char* last_separator = nullptr;
  const char* last_dot = nullptr;
  for (const char* q = p; *q != '\0'; ++q) {
    if (IsSeparator(*q)) {
      last_separator = q;
      last_dot = nullptr;
    } else if (*q == '.') {
      last_dot = q;
    }
  }
  const char* name = last_separator ? last_separator + 1 : p;
  Store(dir, p, static_cast<size_t>(name - p), _MAX_DIR);
  const char* end = name + std::strlen(name);
  const char* dot = last_dot ? last_dot : end;
  Store(fname, name, static_cast<size_t>(dot - name), _MAX_FNAME);
  Store(ext, dot, static_cast<size_t>(end - dot), _MAX_EXT);
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  if (path == nullptr) return;
  std::string result;
  if (drive != nullptr && *drive != '\0') {
    result += drive[0];
    result += ':';
  }
  if (dir != nullptr && *dir != '\0') {
    result += dir;
    if (!IsSeparator(result.back())) {
      // The separator the directory already uses; a backslash when it shows none.
      bool slashes = std::strchr(dir, '/') != nullptr && std::strchr(dir, '\\') == nullptr;
      result += slashes ? '/' : '\\';
    }
  }
  if (fname != nullptr) result += fname;
  if (ext != nullptr && *ext != '\0') {
    if (*ext != '.') result += '.';
    result += ext;
  }
  Store(path, result.data(), result.size(), _MAX_PATH);
}
