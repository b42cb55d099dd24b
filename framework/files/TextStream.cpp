// CTextStream: line-end translation and buffering over WriteFile.
#include "framework/files/TextStream.h"

bool CTextStream::Put(const char* p, size_t n) {
  if (n == 0) return true;
  if (!m_pBuffer) m_pBuffer = std::make_unique<char[]>(kBufferSize);
  for (size_t i = 0; i < n; ++i) {
    if (m_bText && p[i] == '\n' && !Append('\r')) return false;
    if (!Append(p[i])) return false;
  }
  return true;
}

// A full buffer leaves at once, so that a failure shows at the write that filled it.
bool CTextStream::Append(char c) {
  m_pBuffer[m_nUsed++] = c;
  return m_nUsed < kBufferSize || Flush();
}

bool CTextStream::Flush() {
  if (m_nUsed == 0) return true;
  DWORD written = 0;
  BOOL ok = WriteFile(m_hFile, m_pBuffer.get(), static_cast<DWORD>(m_nUsed), &written, nullptr);
  // As the run-time library does, a buffer that could not be written is given up, not retried.
  m_nUsed = 0;
  return ok != FALSE;
}
