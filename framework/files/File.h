// CFile: a file on a Win32 file handle, opened with the framework's open flags. Used by one
// thread at a time; CStdioFile adds a guarded buffered stream.
#pragma once

#include <string>

#include "framework/files/Exception.h"
#include "platform/win32.h"

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

  CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Closes the file if one is open; a failure there cannot be reported and is ignored.
  virtual ~CFile();

  // Opens lpszFileName through CreateFileA. FALSE on failure, with the cause, the system's error
  // and the name in *pError when given. An object that already has a file open closes it first.
  virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  // Moves the file position; returns the new position. Raises badSeek on failure.
  virtual LONG Seek(LONG lOff, UINT nFrom);
  LONG SeekToEnd() { return Seek(0, end); }
  void SeekToBegin() { Seek(0, begin); }
  // Writes nCount bytes; raises diskFull on failure.
  virtual void Write(const void* lpBuf, UINT nCount);
  // Hands written data to the system; nothing to do for an unbuffered file.
  virtual void Flush();
  // Closes the handle; raises diskFull with the system's error when closing fails.
  virtual void Close();
  // Closes without raising anything.
  virtual void Abort();
  // The full path of the open file, kept for error reports; empty when none is open.
  virtual std::string GetFilePath() const;

  HANDLE m_hFile;  // INVALID_HANDLE_VALUE when no file is open

 protected:
  BOOL m_bCloseOnDelete;
  std::string m_strFileName;
};
