// Opening the QRNGDEV device: the classification of the operating system and the parameters of
// the two openers, the entry points' shared handle and the driver monitor's presence check. Both
// classify the system the same way; each keeps its own file name, access, sharing and
// disposition.
#pragma once

#include "platform/win32.h"

namespace qrn {

// The systems the openers tell apart.
enum class SystemClass { kWindows95, kWindows98, kWindowsNT, kUnsupported };

// By the platform identifier and the minor version only; the major version does not count.
SystemClass ClassifySystem(DWORD dwPlatformId, DWORD dwMinorVersion);

// Asks GetVersionExA (record size 148) and classifies the answer. FALSE when the call fails, and
// then *pClass is unchanged.
BOOL GetSystemClass(SystemClass* pClass);

// The arguments of one CreateFileA; no security attributes, no template, never overlapped.
struct DeviceOpenParams {
  char szFileName[32];
  DWORD dwDesiredAccess;
  DWORD dwShareMode;
  DWORD dwCreationDisposition;
  DWORD dwFlagsAndAttributes;
};

// The entry points' opener. FALSE for an unsupported system: then nothing is to be opened.
BOOL GetEntryPointOpenParams(SystemClass cls, DeviceOpenParams* pParams);
// The presence check's opener. FALSE for an unsupported system.
BOOL GetPresenceCheckOpenParams(SystemClass cls, DeviceOpenParams* pParams);

// Opens the device with these parameters: the handle, or INVALID_HANDLE_VALUE.
HANDLE OpenDevice(const DeviceOpenParams& params);

}  // namespace qrn
