// CStdioFile: a CFile with a buffered stream over its handle. In text mode (the default) every
// "\n" written reaches the file as CR LF and nothing else changes. Text collects in a 4096-byte
// buffer, allocated at the first write after each opening, and reaches the file when the buffer
// fills, at Flush and at Close. Every operation on the stream is whole with respect to the others,
// from any thread; a write when no stream is open is dropped.
#pragma once

#include <mutex>

#include "framework/files/File.h"

class CTextStream;

class CStdioFile : public CFile {
 public:
  CStdioFile();
  // Closes the stream if one is open, writing out its buffer; a failure is ignored.
  ~CStdioFile() override;

  // Opens the file as CFile::Open does and puts a stream over the handle: text mode unless
  // typeBinary is given.
  BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
  // Writes a zero-terminated text at the stream's position; raises diskFull when handing a full
  // buffer to the file fails (the buffer's text is then lost). Dropped when no stream is open.
  void WriteString(LPCSTR lpsz);
  void Write(const void* lpBuf, UINT nCount) override;
  // Writes out the buffer, then moves the position; raises badSeek on failure.
  LONG Seek(LONG lOff, UINT nFrom) override;
  // Writes out the buffer; raises diskFull on failure. Nothing happens when no stream is open.
  void Flush() override;
  // Writes out the buffer and closes stream and handle; raises diskFull when either fails, after
  // both are closed.
  void Close() override;
  // Closes stream and handle, writing out what it can and ignoring failures.
  void Abort() override;
  std::string GetFilePath() const override;

 protected:
  // True when a stream is open; call it with StreamLock() held.
  bool HasStream() const { return m_pStream != nullptr; }
  // The lock that makes each stream operation whole. It is recursive, so a derived class can hold
  // it across several operations.
  std::recursive_mutex& StreamLock() const { return m_streamLock; }

  CTextStream* m_pStream;  // nullptr when no stream is open

 private:
  void ThrowIfFailed(bool ok, int cause);

  mutable std::recursive_mutex m_streamLock;
};
