// The system classification and the two openers' parameters.
#include "driver/DeviceOpen.h"

#include "driver/Seams.h"

namespace qrn {

std::atomic<seams::CreateFileFn> seams::pfnCreateFile{nullptr};

namespace {

const char kDeviceBaseName[] = "QRNGDEV";

}  // namespace

SystemClass ClassifySystem(DWORD dwPlatformId, DWORD dwMinorVersion) {
  if (dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (dwMinorVersion == 0) return SystemClass::kWindows95;
    if (dwMinorVersion == 10) return SystemClass::kWindows98;
    return SystemClass::kUnsupported;
  }
  if (dwPlatformId == VER_PLATFORM_WIN32_NT) return SystemClass::kWindowsNT;
  return SystemClass::kUnsupported;
}

BOOL GetSystemClass(SystemClass* pClass) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  if (!GetVersionExA(&info)) return FALSE;
  *pClass = ClassifySystem(info.dwPlatformId, info.dwMinorVersion);
  return TRUE;
}

BOOL GetEntryPointOpenParams(SystemClass cls, DeviceOpenParams* pParams) {
  switch (cls) {
    case SystemClass::kWindows95:
      *pParams = {"\\\\.\\QRNGDEV", 0, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE};
      return TRUE;
    case SystemClass::kWindows98:
    case SystemClass::kWindowsNT:
      *pParams = {"\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
      return TRUE;
    case SystemClass::kUnsupported:
      break;
  }
  return FALSE;
}

BOOL GetPresenceCheckOpenParams(SystemClass cls, DeviceOpenParams* pParams) {
  switch (cls) {
    case SystemClass::kWindows95:
      // Windows 95 loads the driver as a VxD, found by its file name.
      *pParams = {"", 0, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE};
      wsprintfA(pParams->szFileName, "\\\\.\\%s.VXD", kDeviceBaseName);
      return TRUE;
    case SystemClass::kWindows98:
    case SystemClass::kWindowsNT:
      *pParams = {"", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
      wsprintfA(pParams->szFileName, "\\\\.\\%s", kDeviceBaseName);
      return TRUE;
    case SystemClass::kUnsupported:
      break;
  }
  return FALSE;
}

HANDLE OpenDevice(const DeviceOpenParams& params) {
  seams::CreateFileFn pfnCreateFile =
      seams::pfnCreateFile.load();  // CreateFileA unless a test looks on
  if (pfnCreateFile == nullptr) pfnCreateFile = &CreateFileA;
  return pfnCreateFile(params.szFileName, params.dwDesiredAccess, params.dwShareMode, nullptr,
                       params.dwCreationDisposition, params.dwFlagsAndAttributes, nullptr);
}

}  // namespace qrn
