// AfxFormatString1/2: "%1" and "%2" of a format replaced by the texts given.
#include <string>

#include "framework/windows/afxwin.h"
#include "framework/windows/private/window.h"

namespace {

// Inserted texts are not scanned again, so a "%2" inside the first text stays as it is. A marker
// without an argument is copied literally: with one argument, "%1 of %2" and "3" give "3 of %2".
void Format(char* out, int nMax, LPCSTR fmt, LPCSTR const* args, int nArgs) {
  if (out == nullptr || nMax <= 0) return;
  std::string s;
  for (const char* p = fmt != nullptr ? fmt : ""; *p != '\0'; ++p) {
    if (*p == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '1' < nArgs) {
      const char* a = args[p[1] - '1'];
      // A null argument inserts nothing, but its marker is still removed.
      s += a != nullptr ? a : "";
      ++p;
    } else {
      s += *p;
    }
  }
  fw::CopyOut(s, out, nMax, nullptr);
}

}  // namespace

void AfxFormatString1(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1) {
  LPCSTR args[] = {lpsz1};
  Format(lpszResult, nMax, lpszFormat, args, 1);
}

void AfxFormatString2(char* lpszResult, int nMax, LPCSTR lpszFormat, LPCSTR lpsz1, LPCSTR lpsz2) {
  LPCSTR args[] = {lpsz1, lpsz2};
  Format(lpszResult, nMax, lpszFormat, args, 2);
}
