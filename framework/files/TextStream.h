// CTextStream: the buffered stream that CStdioFile puts over a file handle. In text mode each "\n"
// becomes CR LF on its way into the buffer; the buffer (4096 bytes, allocated at the first write)
// goes to the file with WriteFile when it is full and at Flush. Not guarded: its owner is.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/win32.h"

class CTextStream {
 public:
  static constexpr size_t kBufferSize = 4096;

  CTextStream(HANDLE hFile, bool bText) : m_hFile(hFile), m_bText(bText) {}

  // Puts n bytes into the buffer. false when handing a full buffer to the file failed
  // (GetLastError tells why): that buffer's text and the rest of this write are lost.
  bool Put(const char* p, size_t n);
  // Hands the buffered bytes to the file; false on failure, the buffer being emptied either way.
  bool Flush();
  // Whether the buffer exists yet (it appears with the first write).
  bool HasBuffer() const { return m_pBuffer != nullptr; }

 private:
  bool Append(char c);

  HANDLE m_hFile;
  bool m_bText;
  std::unique_ptr<char[]> m_pBuffer;
  size_t m_nUsed = 0;
};
