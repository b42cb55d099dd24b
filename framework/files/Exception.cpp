// CException and CFileException: texts, causes from Win32 error codes, and throwing.
#include "framework/files/Exception.h"

#include <cstring>

namespace {

// Copies text into a caller's buffer of nMax characters, cut to fit with the terminating zero.
void CopyCut(const std::string& text, LPSTR buffer, UINT nMax) {
  if (buffer == nullptr || nMax == 0) return;
  size_t n = text.size() < nMax - 1 ? text.size() : nMax - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The framework's texts for the file causes; %1 stands for the file's path.
const char* CauseText(int cause) {
  switch (cause) {
    case CFileException::none:
      return "No error occurred while accessing %1.";
    case CFileException::fileNotFound:
      return "%1 could not be found.";
    case CFileException::badPath:
      return "The path of %1 is not valid.";
    case CFileException::tooManyOpenFiles:
      return "Too many files are open to open %1.";
    case CFileException::accessDenied:
      return "Access denied while accessing %1.";
    case CFileException::invalidFile:
      return "Invalid file handle while accessing %1.";
    case CFileException::removeCurrentDir:
      return "%1 is the current directory and cannot be removed.";
    case CFileException::directoryFull:
      return "Directory full while creating %1.";
    case CFileException::badSeek:
      return "Seek failed on %1";
    case CFileException::hardIO:
      return "Hardware I/O error while accessing %1.";
    case CFileException::sharingViolation:
      return "Sharing violation while accessing %1.";
    case CFileException::lockViolation:
      return "Lock violation while accessing %1.";
    case CFileException::diskFull:
      return "Disk full while accessing %1.";
    case CFileException::endOfFile:
      return "End of file reached while accessing %1.";
    default:
      return "Unexpected error while accessing %1.";
  }
}

}  // namespace

BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  CopyCut({}, lpszError, nMaxError);
  return FALSE;
}

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName ? lpszFileName : "") {}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext != nullptr) *pnHelpContext = 0;
  std::string text = CauseText(m_cause);
  size_t at = text.find("%1");
  if (at != std::string::npos) {
    text.replace(at, 2, m_strFileName.empty() ? std::string("an unnamed file") : m_strFileName);
  }
  CopyCut(text, lpszError, nMaxError);
  return TRUE;
}

int CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case ERROR_SUCCESS:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_ACCESS:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return hardIO;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

void CFileException::ThrowOsError(LONG lOsError, LPCSTR lpszFileName) {
  if (lOsError != 0) AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCSTR lpszFileName) {
  throw CFileException(cause, lOsError, lpszFileName);
}
