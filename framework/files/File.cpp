// CFile: opening through CreateFileA with the framework's flags, and the unbuffered operations.
#include "framework/files/File.h"

#include <vector>

namespace {

DWORD AccessFor(UINT nOpenFlags) {
  switch (nOpenFlags & 3) {
    case CFile::modeRead:
      return GENERIC_READ;
    case CFile::modeWrite:
      return GENERIC_WRITE;
    default:
      return GENERIC_READ | GENERIC_WRITE;
  }
}

DWORD ShareFor(UINT nOpenFlags) {
  switch (nOpenFlags & 0x70) {
    case CFile::shareDenyWrite:
      return FILE_SHARE_READ;
    case CFile::shareDenyRead:
      return FILE_SHARE_WRITE;
    case CFile::shareDenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
      return 0;  // shareExclusive, shareCompat
  }
}

DWORD DispositionFor(UINT nOpenFlags) {
  if (!(nOpenFlags & CFile::modeCreate)) return OPEN_EXISTING;
  return (nOpenFlags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
}

// The full path of a name, as error reports show it; the name itself when it cannot be had.
std::string FullPath(LPCSTR lpszFileName) {
  std::vector<char> buffer(MAX_PATH);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n =
        GetFullPathNameA(lpszFileName, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) break;
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return lpszFileName;
}

}  // namespace

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

CFile::~CFile() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete) CFile::Abort();
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (m_hFile != INVALID_HANDLE_VALUE) Close();
  if (lpszFileName == nullptr) lpszFileName = "";
  std::string path = FullPath(lpszFileName);

  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof(sa);
  sa.bInheritHandle = (nOpenFlags & modeNoInherit) ? FALSE : TRUE;
  HANDLE h = CreateFileA(lpszFileName, AccessFor(nOpenFlags), ShareFor(nOpenFlags), &sa,
                         DispositionFor(nOpenFlags), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (pError != nullptr) {
      LONG err = static_cast<LONG>(GetLastError());
      pError->m_lOsError = err;
      pError->m_cause = CFileException::OsErrorToException(err);
      pError->m_strFileName = path;
    }
    return FALSE;
  }
  m_hFile = h;
  m_bCloseOnDelete = TRUE;
  m_strFileName = std::move(path);
  return TRUE;
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
  DWORD pos = SetFilePointer(m_hFile, lOff, nullptr, nFrom);
  if (pos == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(GetLastError()),
                          m_strFileName.c_str());
  }
  return static_cast<LONG>(pos);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD written = 0;
  if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr) || written != nCount) {
    AfxThrowFileException(CFileException::diskFull, static_cast<LONG>(GetLastError()),
                          m_strFileName.c_str());
  }
}

void CFile::Flush() {}

void CFile::Close() {
  BOOL ok = TRUE;
  if (m_hFile != INVALID_HANDLE_VALUE) ok = CloseHandle(m_hFile);
  LONG err = static_cast<LONG>(GetLastError());
  std::string path = std::move(m_strFileName);
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.clear();
  if (!ok) AfxThrowFileException(CFileException::diskFull, err, path.c_str());
}

void CFile::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.clear();
}

std::string CFile::GetFilePath() const {
  return m_strFileName;
}
