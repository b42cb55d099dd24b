// Looking at windows from a test binary on Windows: the system's own answers about texts,
// classes, fonts, dialog units and tabs, and a picture of a window drawn by PrintWindow, written
// as a PNG file (uncompressed: stored deflate blocks).
#include <cstdio>
#include <vector>

#include "framework/windows/testing/win32/internal.h"

namespace test_support {

using win32::ClassOf;
using win32::HandleOf;

namespace {

// Computes the reflected CRC-32 that PNG uses, bit by bit without a table. The complement on entry
// and exit cancels out between calls, so passing an earlier result as crc continues it over more
// bytes, and 0 starts a new sum.
uint32_t Crc32(const unsigned char* p, std::size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG and zlib trailers store integers high byte first: 0x01020304 is appended as 01 02 03 04.
void Be32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length.
void Chunk(std::vector<unsigned char>& out, const char* type,
           const std::vector<unsigned char>& data) {
  Be32(out, static_cast<uint32_t>(data.size()));
  // Takes exactly four characters, leaving out the literal's terminator.
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Be32(out, Crc32(body.data(), body.size()));
}

// RGB rows (top first) as a PNG file.
std::vector<unsigned char> Png(int width, int height, const std::vector<unsigned char>& rgb) {
  std::vector<unsigned char> raw;
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row * y),
               rgb.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)));
  }
  // A zlib header: deflate with a 32K window. Read as one big-endian number, the two bytes must
  // divide by 31, and 0x7801 is 31 * 991.
  std::vector<unsigned char> z = {0x78, 0x01};
  // Adler-32 of the uncompressed bytes, filter bytes included; it starts at a = 1, b = 0, and
  // reducing at each step keeps the sums from overflowing.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block has a 16-bit length, so 100000 bytes become blocks of 65535 and 34465. The test
  // for at == 0 gives empty input one block too.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // Bit 0 marks the last block, and the zero bits above it mean "stored" and pad to the byte
    // boundary where the length begins.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<unsigned char>(n & 0xFF));
    z.push_back(static_cast<unsigned char>(n >> 8));
    // The length is repeated as its complement, low byte first: 34465 (0x86A1) is written A1 86 5E
    // 79.
    z.push_back(static_cast<unsigned char>(~n & 0xFF));
    z.push_back(static_cast<unsigned char>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (raw.empty()) break;
  }
  Be32(z, (b << 16) | a);
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr;
  Be32(ihdr, static_cast<uint32_t>(width));
  Be32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace

bool SavePng(HWND hWnd, const std::string& path) {
  RECT r;
  if (hWnd == nullptr || !::IsWindow(hWnd) || !::GetWindowRect(hWnd, &r)) return false;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  // At 32 bits a pixel the rows need no padding, so the copy below can walk the bitmap as one
  // continuous run.
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  bool ok = false;
  if (dc != nullptr && bmp != nullptr) {
    HGDIOBJ old = ::SelectObject(dc, bmp);
    ok = ::PrintWindow(hWnd, dc, 0) != FALSE;
    ::GdiFlush();
    ::SelectObject(dc, old);
  }
  // The pixels belong to the bitmap, so they are copied out before it is deleted.
  std::vector<unsigned char> rgb;
  if (ok) {
    const auto* p = static_cast<const unsigned char*>(bits);
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    // The bitmap holds blue, green, red and an unused byte; PNG wants red first.
    for (int i = 0; i < width * height; ++i, p += 4) rgb.insert(rgb.end(), {p[2], p[1], p[0]});
  }
  if (bmp != nullptr) ::DeleteObject(bmp);
  if (dc != nullptr) ::DeleteDC(dc);
  if (!ok) return false;
  const std::vector<unsigned char> png = Png(width, height, rgb);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // The file is closed even after a short write, and a failure while flushing at close also counts
  // as failure.
  return std::fclose(f) == 0 && ok;
}

bool SavePng(CWnd* pWnd, const std::string& path) {
  return SavePng(HandleOf(pWnd), path);
}

namespace {

// Runs fn with a screen DC that has the window's font selected.
template <typename Fn>
auto WithFont(CWnd* pWnd, Fn fn) {
  HWND h = HandleOf(pWnd);
  HFONT font =
      h != nullptr ? reinterpret_cast<HFONT>(::SendMessageA(h, WM_GETFONT, 0, 0)) : nullptr;
  // A window that was never given a font answers null and draws with the system font. Stock
  // objects need no deleting.
  if (font == nullptr) font = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
  HDC dc = ::GetDC(h);
  HGDIOBJ old = ::SelectObject(dc, font);
  auto result = fn(dc);
  ::SelectObject(dc, old);
  ::ReleaseDC(h, dc);
  return result;
}

}  // namespace

std::string FontFamily(CWnd* pWnd) {
  if (HandleOf(pWnd) == nullptr) return std::string();
  return WithFont(pWnd, [](HDC dc) {
    char face[LF_FACESIZE] = "";
    ::GetTextFaceA(dc, sizeof(face), face);
    return std::string(face);
  });
}

int FontPixelSize(CWnd* pWnd) {
  if (HandleOf(pWnd) == nullptr) return 0;
  return WithFont(pWnd, [](HDC dc) {
    TEXTMETRICA tm = {};
    ::GetTextMetricsA(dc, &tm);
    // Height without internal leading is the font's em size: a 13-pixel cell with 2 of leading
    // gives 11.
    return static_cast<int>(tm.tmHeight - tm.tmInternalLeading);
  });
}

SIZE DialogBaseUnits(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  // Four horizontal and eight vertical dialog units equal one base unit each way, so mapping a 4
  // by 8 rectangle yields the base units themselves, such as 6 and 13.
  RECT r = {0, 0, 4, 8};
  if (h == nullptr || !::MapDialogRect(h, &r)) return SIZE{0, 0};
  return SIZE{r.right, r.bottom};
}

std::string Text(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  if (h == nullptr) return std::string();
  const int n = ::GetWindowTextLengthA(h);
  // Leaves room for the terminator; the resize then trims to the count actually copied, since the
  // reported length may be too large.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  s.resize(static_cast<std::size_t>(::GetWindowTextA(h, s.data(), n + 1)));
  return s;
}

std::vector<std::string> TabLabels(CPropertySheet* pSheet) {
  std::vector<std::string> out;
  HWND h = HandleOf(pSheet);
  HWND tab =
      h != nullptr ? reinterpret_cast<HWND>(::SendMessageA(h, PSM_GETTABCONTROL, 0, 0)) : nullptr;
  if (tab == nullptr) return out;
  const int n = static_cast<int>(::SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[256] = "";
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    ::SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // The control may point pszText at its own storage instead of filling the buffer, so the text
    // is read through the item.
    out.push_back(item.pszText != nullptr ? item.pszText : "");
  }
  return out;
}

std::string Kind(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  if (h == nullptr) return std::string();
  const std::string cls = ClassOf(h);
  const LONG style = ::GetWindowLongA(h, GWL_STYLE);
  if (lstrcmpiA(cls.c_str(), "Button") == 0)
    return (style & BS_TYPEMASK) == BS_GROUPBOX ? "GROUPBOX" : "BUTTON";
  if (lstrcmpiA(cls.c_str(), "Static") == 0)
    return (style & SS_TYPEMASK) == SS_ICON ? "ICON" : "STATIC";
  if (lstrcmpiA(cls.c_str(), "Edit") == 0) return "EDIT";
  if (lstrcmpiA(cls.c_str(), WC_TABCONTROLA) == 0) return "TAB";
  // Sheets and dialogs share this window class; only the framework object tells them apart.
  if (cls == "#32770")
    return dynamic_cast<CPropertySheet*>(fw32::Lookup(h)) != nullptr ? "SHEET" : "DIALOG";
  std::string upper = cls;
  for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool AllTextSelected(CWnd* pWnd) {
  HWND h = HandleOf(pWnd);
  if (h == nullptr || lstrcmpiA(ClassOf(h).c_str(), "Edit") != 0) return false;
  // Passing pointers gives full 32-bit positions, where the packed return value holds 16 bits
  // each.
  DWORD start = 0, end = 0;
  ::SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // An empty edit counts as fully selected, since both ends and the length are 0.
  return start == 0 && end == static_cast<DWORD>(::GetWindowTextLengthA(h));
}

}  // namespace test_support
