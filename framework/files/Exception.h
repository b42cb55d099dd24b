// The framework's exceptions: CException, the plain base every framework exception derives from,
// and CFileException, raised by the file classes with its cause, the system's error number and
// the file's path. Exceptions are thrown by value and caught by reference.
#pragma once

#include <string>

#include "platform/win32.h"

class CException {
 public:
  // bAutoDelete marks an exception that was created with new, so that Delete frees it; one thrown
  // by value leaves it FALSE and Delete does nothing.
  explicit CException(BOOL bAutoDelete = FALSE) : m_bAutoDelete(bAutoDelete) {}
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;
  virtual ~CException() = default;

  // Copies the exception's text, cut to nMaxError characters with the terminating zero, and sets
  // *pnHelpContext to 0 (no help topic). FALSE when there is no text (the buffer is then empty).
  virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr);

  // Frees an exception created with new (m_bAutoDelete TRUE); otherwise does nothing.
  void Delete();

  BOOL m_bAutoDelete;
};

class CFileException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCSTR lpszFileName = nullptr);

  // The framework's text for the cause with the file's path in place of %1.
  BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

  // The cause that a Win32 error code (GetLastError) stands for.
  static int OsErrorToException(LONG lOsError);
  // Throws the CFileException for a Win32 error code; nothing when the code is 0.
  static void ThrowOsError(LONG lOsError, LPCSTR lpszFileName = nullptr);

  int m_cause;
  LONG m_lOsError;  // the Win32 error code, -1 when unknown
  std::string m_strFileName;
};

// Throws CFileException(cause, lOsError, lpszFileName) by value.
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1,
                                        LPCSTR lpszFileName = nullptr);
