// Composing the help file's path from the executable's path with the run-time library's path
// helpers. The ".." steps are kept in the result; the file system resolves them on opening.
#include "ui/app/HelpPath.h"

#include <cstring>

namespace {

const char kDocumentsDir[] = "..\\..\\Documents\\";
const char kHelpName[] = "Probix";
const char kHelpExt[] = ".hlp";

}  // namespace

BOOL ComposeHelpFilePath(LPCSTR pszModulePath, LPSTR pszHelpPath) {
  pszHelpPath[0] = '\0';
  // A path longer than a MAX_PATH buffer could only have come from somewhere that cut it.
  if (pszModulePath == nullptr || std::strlen(pszModulePath) >= _MAX_PATH) return FALSE;

  char szDrive[_MAX_DRIVE];
  char szDir[_MAX_DIR];
  char szName[_MAX_FNAME];
  char szExt[_MAX_EXT];
  _splitpath(pszModulePath, szDrive, szDir, szName, szExt);

  // The directory part must hold the two steps up and the folder name with its terminating
  // zero; a directory that _splitpath had to cut to its buffer fails here too.
  const std::size_t nDir = std::strlen(szDir);
  if (nDir + sizeof(kDocumentsDir) > _MAX_DIR) return FALSE;
  std::memcpy(szDir + nDir, kDocumentsDir, sizeof(kDocumentsDir));

  const std::size_t nTotal =
      std::strlen(szDrive) + std::strlen(szDir) + std::strlen(kHelpName) + std::strlen(kHelpExt);
  if (nTotal >= _MAX_PATH) return FALSE;
  _makepath(pszHelpPath, szDrive, szDir, kHelpName, kHelpExt);
  return TRUE;
}

BOOL ComposeOwnHelpFilePath(LPSTR pszHelpPath) {
  char szModule[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    pszHelpPath[0] = '\0';
    return FALSE;
  }
  szModule[n] = '\0';
  return ComposeHelpFilePath(szModule, pszHelpPath);
}
