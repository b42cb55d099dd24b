/* What starting a window costs under Wine before a program does anything of its own, for the
 * start-up comparison (bench/windows/startup_compare):
 *   startup_floor window   one plain top-level window
 *   startup_floor sheet    a property sheet of three empty pages, as probix.exe's has
 * Both take probix.exe's caption, so that the comparison finds them as it finds the sheet. */
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <prsht.h>
#include <string.h>

#define CAPTION "Vantrel Security Driver Probix Application"

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

static int PlainWindow(HINSTANCE instance) {
  WNDCLASSA window_class;
  ZeroMemory(&window_class, sizeof window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = "StartupFloor";
  RegisterClassA(&window_class);
  HWND hwnd = CreateWindowA("StartupFloor", CAPTION, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, NULL,
                            NULL, instance, NULL);
  ShowWindow(hwnd, SW_SHOW);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)hwnd;
  (void)message;
  (void)wparam;
  (void)lparam;
  return FALSE;
}

static int Sheet(HINSTANCE instance) {
  InitCommonControls();
  /* An empty dialog template per page, of about the size of probix.exe's. */
  static struct {
    DLGTEMPLATE dialog;
    WORD menu, window_class, title;
  } templates[3];
  static const char* const titles[3] = {"Product", "RNG Tests", "About Probix"};
  PROPSHEETPAGEA pages[3];
  for (int i = 0; i < 3; ++i) {
    templates[i].dialog.style = WS_CHILD | DS_3DLOOK;
    templates[i].dialog.cx = 290;
    templates[i].dialog.cy = 150;
    ZeroMemory(&pages[i], sizeof pages[i]);
    pages[i].dwSize = sizeof pages[i];
    pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    pages[i].hInstance = instance;
    pages[i].pResource = &templates[i].dialog;
    pages[i].pfnDlgProc = PageProc;
    pages[i].pszTitle = titles[i];
  }
  PROPSHEETHEADERA header;
  ZeroMemory(&header, sizeof header);
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hInstance = instance;
  header.pszCaption = CAPTION;
  header.nPages = 3;
  header.ppsp = pages;
  PropertySheetA(&header);
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)previous;
  (void)show;
  if (strcmp(command_line, "window") == 0) return PlainWindow(instance);
  if (strcmp(command_line, "sheet") == 0) return Sheet(instance);
  MessageBoxA(NULL, "usage: startup_floor window|sheet", "startup_floor", MB_OK);
  return 2;
}
