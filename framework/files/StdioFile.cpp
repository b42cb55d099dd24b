// CStdioFile: the guarded buffered stream over a CFile's handle.
#include "framework/files/StdioFile.h"

#include <cstring>

#include "framework/files/TextStream.h"

CStdioFile::CStdioFile() : m_pStream(nullptr) {}

CStdioFile::~CStdioFile() {
  CStdioFile::Abort();
}

BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  std::lock_guard lock(m_streamLock);
  if (m_pStream != nullptr) Close();
  bool text = !(nOpenFlags & typeBinary);
  if (!CFile::Open(lpszFileName, nOpenFlags & ~(typeText | typeBinary), pError)) return FALSE;
  m_pStream = new CTextStream(m_hFile, text);
  return TRUE;
}

void CStdioFile::ThrowIfFailed(bool ok, int cause) {
  if (!ok) {
    AfxThrowFileException(cause, static_cast<LONG>(GetLastError()), m_strFileName.c_str());
  }
}

void CStdioFile::WriteString(LPCSTR lpsz) {
  std::lock_guard lock(m_streamLock);
  if (m_pStream == nullptr || lpsz == nullptr) return;
  ThrowIfFailed(m_pStream->Put(lpsz, std::strlen(lpsz)), CFileException::diskFull);
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
  std::lock_guard lock(m_streamLock);
  if (m_pStream == nullptr) return;
  ThrowIfFailed(m_pStream->Put(static_cast<const char*>(lpBuf), nCount), CFileException::diskFull);
}

LONG CStdioFile::Seek(LONG lOff, UINT nFrom) {
  std::lock_guard lock(m_streamLock);
  if (m_pStream == nullptr) {
    AfxThrowFileException(CFileException::invalidFile, static_cast<LONG>(ERROR_INVALID_HANDLE),
                          m_strFileName.c_str());
  }
  ThrowIfFailed(m_pStream->Flush(), CFileException::badSeek);
  return CFile::Seek(lOff, nFrom);
}

void CStdioFile::Flush() {
  std::lock_guard lock(m_streamLock);
  if (m_pStream == nullptr) return;
  ThrowIfFailed(m_pStream->Flush(), CFileException::diskFull);
}

void CStdioFile::Close() {
  std::lock_guard lock(m_streamLock);
  if (m_pStream == nullptr) {
    CFile::Close();
    return;
  }
  bool flushed = m_pStream->Flush();
  LONG err = static_cast<LONG>(GetLastError());
  delete m_pStream;
  m_pStream = nullptr;
  std::string path = m_strFileName;
  try {
    CFile::Close();
  } catch (CFileException&) {
    if (flushed) throw;
  }
  if (!flushed) AfxThrowFileException(CFileException::diskFull, err, path.c_str());
}

void CStdioFile::Abort() {
  std::lock_guard lock(m_streamLock);
  if (m_pStream != nullptr) {
    m_pStream->Flush();
    delete m_pStream;
    m_pStream = nullptr;
  }
  CFile::Abort();
}

std::string CStdioFile::GetFilePath() const {
  std::lock_guard lock(m_streamLock);
  return m_strFileName;
}
