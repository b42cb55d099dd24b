// wsprintfA / wvsprintfA: Windows' own small formatter. At most 1024 characters are stored,
// the terminating zero included; nothing past that is ever written.
#include <cstring>
#include <cwchar>

#include "platform/win32.h"

namespace {

// Formats printf-style text into a caller's buffer whose size is not passed in. wvsprintfA walks
// the format string, reads flags, width, precision and size prefix in that order, fetches the
// matching argument and passes the converted text to Field, which adds prefix and padding.
// Everything is written through Output, which drops characters beyond the limit, so the
// conversions need not track the space left. wsprintfA only packs up its variable arguments for
// wvsprintfA.
constexpr size_t kLimit = 1024;

class Output {
 public:
  explicit Output(char* out) : out_(out) {}
  void Put(char c) {
    // One place is held back for the zero, so n_ never exceeds 1023 and Finish has room; excess
    // characters are dropped without an error.
    if (n_ < kLimit - 1) out_[n_++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
  int Finish() {
    out_[n_] = '\0';
    return static_cast<int>(n_);
  }

 private:
  char* out_;
  size_t n_ = 0;
};

// One converted field: the text, padded to the width on the left or the right.
void Field(Output& out, const char* prefix, const char* body, size_t body_len, int zeros, int width,
           bool left, bool zero_pad) {
  size_t prefix_len = std::strlen(prefix);
  int length = static_cast<int>(prefix_len + body_len) + zeros;
  // Padding zeros go between prefix and digits, spaces outside both. For -42, "%05d" has length 3
  // and pad 2 and gives "-0042"; "%8.5d" adds three precision zeros, so length 6 leaves two
  // leading spaces before "-00042".
  int pad = width > length ? width - length : 0;
  if (!left && !zero_pad) out.Repeat(' ', pad);
  for (size_t i = 0; i < prefix_len; ++i) out.Put(prefix[i]);
  if (!left && zero_pad) out.Repeat('0', pad);
  out.Repeat('0', zeros);
  for (size_t i = 0; i < body_len; ++i) out.Put(body[i]);
  if (left) out.Repeat(' ', pad);
}

}  // namespace

int wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  if (lpOut == nullptr) return 0;
  Output out(lpOut);
  if (lpFmt == nullptr) return out.Finish();
  va_list ap;
  // Reading from a copy leaves the caller's arglist where it was.
  va_copy(ap, arglist);
  for (const char* p = lpFmt; *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    bool left = false, zero_pad = false, alternate = false;
    for (;; ++p) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        zero_pad = true;
      } else if (*p == '#') {
        alternate = true;
      } else {
        break;
      }
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      // Growth stops once the value reaches 100000, so it cannot pass 999999 or overflow; further
      // digits are still consumed.
      if (width < 100000) width = width * 10 + (*p - '0');
      ++p;
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') {
        if (precision < 100000) precision = precision * 10 + (*p - '0');
        ++p;
      }
    }
    bool wide = false, shorter = false, longer = false;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      longer = true;  // I64: a 64-bit argument
      p += 3;
    } else if (*p == 'l') {
      wide = true;  // LONG and DWORD are 32 bits: 'l' reads the same int-sized argument
      ++p;
    } else if (*p == 'h') {
      shorter = true;
      ++p;
    }
    // Ends the outer loop when the format stops inside a conversion; going on would let ++p step
    // over the terminating zero.
    if (*p == '\0') break;
    if (left) zero_pad = false;
    char digits[32];
    switch (*p) {
      case 'c':
      case 'C': {
        char c = static_cast<char>(va_arg(ap, int));
        Field(out, "", &c, 1, 0, width, left, false);
        break;
      }
      case 's':
      case 'S': {
        if (*p == 'S' || wide) {
          const wchar_t* ws = va_arg(ap, const wchar_t*);
          if (ws == nullptr) ws = L"(null)";
          size_t len = std::wcslen(ws);
          if (precision >= 0 && static_cast<size_t>(precision) < len) len = precision;
          char narrow[kLimit];
          if (len >= kLimit) len = kLimit - 1;
          for (size_t i = 0; i < len; ++i) {
            narrow[i] = ws[i] < 0x100 ? static_cast<char>(ws[i]) : '?';
          }
          Field(out, "", narrow, len, 0, width, left, false);
        } else {
          const char* s = va_arg(ap, const char*);
          if (s == nullptr) s = "(null)";
          // With a precision, strnlen looks no further than that, so "%.4s" can print four bytes
          // that have no zero after them.
          size_t len = precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : std::strlen(s);
          Field(out, "", s, len, 0, width, left, false);
        }
        break;
      }
      case 'p':
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        bool is_signed = *p == 'd' || *p == 'i';
        uint64_t magnitude;
        bool negative = false;
        if (*p == 'p') {
          // A pointer: upper-case hexadecimal, all its digits.
          magnitude = reinterpret_cast<uintptr_t>(va_arg(ap, void*));
          // Uses the precision to get leading zeros: with 8-byte pointers, 0x1234 gets 12 zeros
          // before its four digits.
          precision = static_cast<int>(sizeof(void*) * 2);
        } else if (is_signed) {
          int64_t v = longer ? va_arg(ap, long long) : va_arg(ap, int);
          // Keeps the low 16 bits, so "%hd" prints 70000 as 4464.
          if (shorter) v = static_cast<short>(v);
          negative = v < 0;
          // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does
          // not fit in int64_t.
          magnitude = negative ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        } else {
          magnitude = longer ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
          if (shorter) magnitude = static_cast<unsigned short>(magnitude);
        }
        unsigned base = (*p == 'x' || *p == 'X' || *p == 'p') ? 16 : 10;
        const char* set = (*p == 'X' || *p == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
        size_t len = 0;
        char reversed[32];
        do {
          reversed[len++] = set[magnitude % base];
          magnitude /= base;
        } while (magnitude != 0);
        // A zero value with precision 0 prints no digits, only the padding its width asks for.
        if (precision == 0 && len == 1 && reversed[0] == '0') len = 0;
        for (size_t i = 0; i < len; ++i) digits[i] = reversed[len - 1 - i];
        int zeros = precision > static_cast<int>(len) ? precision - static_cast<int>(len) : 0;
        if (precision >= 0) zero_pad = false;
        const char* prefix = "";
        if (negative) {
          prefix = "-";
        } else if (alternate && base == 16 && len > 0 && !(len == 1 && digits[0] == '0')) {
          prefix = *p == 'X' ? "0X" : "0x";
        }
        Field(out, prefix, digits, len, zeros, width, left, zero_pad);
        break;
      }
      // No argument is consumed here, so later conversions still read their own; flags and width
      // are dropped, and "%5q" gives "q".
      default:
        // Windows prints an unknown conversion character as it stands ("%%" gives "%").
        out.Put(*p);
        break;
    }
  }
  va_end(ap);
  return out.Finish();
}

// Returns the number of characters stored, without the zero.
int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int n = wvsprintfA(lpOut, lpFmt, ap);
  va_end(ap);
  return n;
}
