// The calling thread's last error (GetLastError / SetLastError), and errno translated to it.
#include <cerrno>

#include "platform/src/internal.h"

namespace {
// Keeps one last-error value per thread, so a failing call on one thread does not disturb what
// another thread is about to read. A caller either stores a Windows code directly or lets errno be
// translated by the switch below, and the value stays until the same thread stores another.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() {
  return t_last_error;
}

void WINAPI SetLastError(DWORD dwError) {
  t_last_error = dwError;
}

namespace win32 {

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case EPIPE:
    case ECONNRESET:
      return ERROR_BROKEN_PIPE;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ETIMEDOUT:
      return ERROR_SEM_TIMEOUT;
    case ECONNREFUSED:
    case ENOTCONN:
      return ERROR_DEVICE_NOT_CONNECTED;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Reads errno at the moment of the call, so nothing that may change errno, such as a close, can
// come between the failed system call and this one.
BOOL FailErrno() {
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

}  // namespace win32
