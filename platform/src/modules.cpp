// The executable's own path, the Windows directory, and the one built-in module "COMCTL32.DLL"
// whose "DllGetVersion" export marks a recent common-controls library.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/src/internal.h"

namespace {

// The built-in module and the executable are told apart by their addresses. The executable's
// name is not written here: it is whatever /proc/self/exe says the running program is.
struct Module {
  const char* name;
};
Module g_executable{};  // named by ExecutableName()
Module g_comctl32{"COMCTL32.DLL"};
std::mutex g_module_mutex;
unsigned g_comctl32_loads = 0;

HMODULE AsHandle(Module& module) {
  return reinterpret_cast<HMODULE>(&module);
}

std::string ExecutablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// The last component of the executable's path, as a module name: "probix" for /usr/bin/probix.
std::string ExecutableName() {
  std::string path = ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

std::string Comctl32Switch() {
  const char* value = std::getenv("WIN32_COMCTL32");
  return value == nullptr ? "" : value;
}

// A module name's last component, with ".DLL" added when it has no extension, as Windows does.
std::string ModuleBaseName(const char* name) {
  std::string text = name;
  size_t slash = text.find_last_of("\\/");
  if (slash != std::string::npos) text = text.substr(slash + 1);
  if (text.find('.') == std::string::npos) text += ".DLL";
  if (!text.empty() && text.back() == '.') text.pop_back();  // "NAME." means no extension
  return text;
}

// What the common-controls library of version 4.71 reports about itself.
LONG WINAPI Comctl32DllGetVersion(DLLVERSIONINFO* info) {
  if (info == nullptr || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = 4;
  info->dwMinorVersion = 71;
  info->dwBuildNumber = 1712;
  info->dwPlatformID = DLLVER_PLATFORM_WINDOWS;
  return S_OK;
}

}  // namespace

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (hModule == nullptr || hModule == AsHandle(g_executable)) {
    path = ExecutablePath();
  } else if (hModule == AsHandle(g_comctl32)) {
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, sizeof(dir));
    if (n > 0 && n < sizeof(dir)) path = std::string(dir) + "/system/COMCTL32.DLL";
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (path.empty()) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  if (lpFilename == nullptr || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Too small a buffer gets the name cut to fit with its zero, the size as the result, and
  // ERROR_INSUFFICIENT_BUFFER.
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  std::string dir;
  if (const char* windir = std::getenv("WINDIR"); windir != nullptr && *windir != '\0') {
    dir = windir;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  } else {
    // <directory of the executable>/../windows, written without the "..".
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) {
      SetLastError(ERROR_GEN_FAILURE);
      return 0;
    }
    std::string exe_dir = exe.substr(0, slash);
    size_t parent = exe_dir.rfind('/');
    dir = (parent == std::string::npos || parent == 0 ? std::string() : exe_dir.substr(0, parent)) +
          "/windows";
  }
  // Windows' length rules: the length without the zero, or the size needed with it.
  if (lpBuffer == nullptr || uSize < dir.size() + 1) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(lpBuffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName == nullptr) return AsHandle(g_executable);
  // An executable without an extension is asked for as "NAME.", which ModuleBaseName keeps bare.
  std::string executable = ExecutableName();
  if (!executable.empty() && win32::EqualNoCase(ModuleBaseName(lpModuleName), executable)) {
    return AsHandle(g_executable);
  }
  if (win32::EqualNoCase(ModuleBaseName(lpModuleName), g_comctl32.name)) {
    std::lock_guard lock(g_module_mutex);
    if (g_comctl32_loads > 0) return AsHandle(g_comctl32);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!win32::EqualNoCase(ModuleBaseName(lpLibFileName), g_comctl32.name) ||
      Comctl32Switch() == "missing") {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(g_module_mutex);
  ++g_comctl32_loads;
  return AsHandle(g_comctl32);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  bool comctl32 = false;
  {
    std::lock_guard lock(g_module_mutex);
    comctl32 = hModule == AsHandle(g_comctl32) && g_comctl32_loads > 0;
  }
  if (!comctl32 && hModule != nullptr && hModule != AsHandle(g_executable)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Names only: an ordinal (a value below 0x10000) names nothing here.
  bool by_name = reinterpret_cast<uintptr_t>(lpProcName) >= 0x10000;
  if (comctl32 && by_name && std::strcmp(lpProcName, "DllGetVersion") == 0 &&
      Comctl32Switch() != "old") {
    // Callers cast the address back to DLLGETVERSIONPROC; void (*)() is the neutral step.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Comctl32DllGetVersion));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  std::lock_guard lock(g_module_mutex);
  if (hLibModule != AsHandle(g_comctl32) || g_comctl32_loads == 0) {
    return win32::Fail(ERROR_MOD_NOT_FOUND);
  }
  --g_comctl32_loads;
  return TRUE;
}
