// The resources of the scripts that a test compiles while it runs (rc::RegisterModule), handed to
// the Win32 backend in the system's own formats: a dialog as the template that the dialog manager
// reads from an executable, an icon as the image that CreateIconFromResourceEx takes. An icon
// control of such a template cannot load its icon from the executable, as the system's own
// would: its creation data names the icon, which a hook on the thread's window procedures puts
// into the control once it is created.
#include <cstring>
#include <string>

#include "framework/rc/model.h"
#include "framework/windows/testing/win32/internal.h"

namespace test_support::win32 {
namespace {

// Marks an icon control's creation data: the icon's number follows.
constexpr unsigned kIconData = 0x1C0E;

class Writer {
 public:
  void Word(unsigned v) {
    m_out.push_back(static_cast<char>(v & 0xFF));
    m_out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  void Dword(uint32_t v) {
    Word(v & 0xFFFF);
    Word(v >> 16);
  }
  void Short(int v) { Word(static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(v)))); }
  void Byte(unsigned v) { m_out.push_back(static_cast<char>(v & 0xFF)); }
  // A text as the templates keep it: UTF-16, ended by a zero.
  void Text(const std::string& s) {
    if (!s.empty()) {
      const int n =
          ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
      std::wstring w(static_cast<std::size_t>(n), L'\0');
      ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
      for (wchar_t c : w) Word(static_cast<unsigned>(c));
    }
    Word(0);
  }
  void AlignDword() {
    while (m_out.size() % 4 != 0) m_out.push_back('\0');
  }
  std::string Take() { return std::move(m_out); }

 private:
  std::string m_out;
};

// The predefined classes have numbers in a template.
int ClassAtom(const std::string& name) {
  static const struct {
    const char* name;
    int atom;
  } kAtoms[] = {{"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
                {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
  for (const auto& a : kAtoms)
    if (name == a.name) return a.atom;
  return 0;
}

std::string DialogTemplate(const rc::Dialog& d) {
  Writer w;
  if (d.extended) {
    w.Word(1);       // version
    w.Word(0xFFFF);  // the extended form's signature
    w.Dword(0);      // help identifier
    w.Dword(d.ex_style);
    w.Dword(d.style);
  } else {
    w.Dword(d.style);
    w.Dword(d.ex_style);
  }
  w.Word(static_cast<unsigned>(d.controls.size()));
  w.Short(d.x);
  w.Short(d.y);
  w.Short(d.cx);
  w.Short(d.cy);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(d.caption);
  if (d.style & DS_SETFONT) {
    w.Word(static_cast<unsigned>(d.font_size));
    if (d.extended) {
      w.Word(FW_NORMAL);
      w.Byte(0);  // not italic
      w.Byte(DEFAULT_CHARSET);
    }
    w.Text(d.font_face);
  }
  for (const rc::Control& c : d.controls) {
    w.AlignDword();
    if (d.extended) {
      w.Dword(0);  // help identifier
      w.Dword(c.ex_style);
      w.Dword(c.style);
    } else {
      w.Dword(c.style);
      w.Dword(c.ex_style);
    }
    w.Short(c.x);
    w.Short(c.y);
    w.Short(c.cx);
    w.Short(c.cy);
    if (d.extended)
      w.Dword(static_cast<uint32_t>(c.id));
    else
      w.Word(static_cast<unsigned>(c.id) & 0xFFFF);
    if (int atom = ClassAtom(c.class_name)) {
      w.Word(0xFFFF);
      w.Word(static_cast<unsigned>(atom));
    } else {
      w.Text(c.class_name);
    }
    if (c.image_id >= 0) {
      w.Word(0xFFFF);
      w.Word(static_cast<unsigned>(c.image_id));
      w.Word(4);  // creation data: its size in bytes, then the mark and the icon's number
      w.Word(kIconData);
      w.Word(static_cast<unsigned>(c.image_id));
    } else {
      w.Text(c.text);
      w.Word(0);  // no creation data
    }
  }
  return w.Take();
}

unsigned U16(const std::vector<unsigned char>& b, std::size_t at) {
  return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0;
}

uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

// The image of an icon file that the system's icon size fits best: the one of that size, else the
// largest.
bool IconImage(const std::vector<unsigned char>& ico, std::string* pData) {
  const unsigned n = U16(ico, 4);
  if (U16(ico, 2) != 1 || n == 0 || ico.size() < 6 + 16u * n) return false;
  const int want = ::GetSystemMetrics(SM_CXICON);
  std::size_t best = 0;
  int bestSize = -1;
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t e = 6 + 16u * i;
    const int size = ico[e] == 0 ? 256 : ico[e];
    if (bestSize != want && (size == want || size > bestSize)) {
      best = e;
      bestSize = size;
    }
  }
  const uint32_t bytes = U32(ico, best + 8);
  const uint32_t offset = U32(ico, best + 12);
  if (offset > ico.size() || bytes > ico.size() - offset) return false;
  pData->assign(reinterpret_cast<const char*>(ico.data()) + offset, bytes);
  return true;
}

bool RegisteredResource(fw::ResourceKind kind, UINT id, std::string* pData) {
  for (const rc::Module* m : rc::RegisteredModules()) {
    if (kind == fw::ResourceKind::Dialog) {
      if (const rc::Dialog* d = m->FindDialog(static_cast<int>(id))) {
        *pData = DialogTemplate(*d);
        return true;
      }
    } else if (const rc::Icon* i = m->FindIcon(static_cast<int>(id))) {
      return IconImage(i->ico, pData);
    }
  }
  return false;
}

// Gives an icon control created from a served template the icon that its creation data names.
LRESULT CALLBACK FillIconControls(int code, WPARAM wp, LPARAM lp) {
  const auto* ret = reinterpret_cast<const CWPRETSTRUCT*>(lp);
  if (code == HC_ACTION && ret->message == WM_CREATE && ret->lResult == 0) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(ret->lParam);
    const auto* data = static_cast<const WORD*>(cs->lpCreateParams);
    if (data != nullptr && data[0] == 4 && data[1] == kIconData && (cs->style & WS_CHILD) &&
        (cs->style & SS_TYPEMASK) == SS_ICON &&
        lstrcmpiA(ClassOf(ret->hwnd).c_str(), "Static") == 0)
      if (CWinApp* app = AfxGetApp())
        if (HICON icon = app->LoadIcon(data[2]))
          ::SendMessageA(ret->hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  return ::CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

void ServeRegisteredResources() {
  fw::g_resourceHook.store(&RegisteredResource);
  // For the life of the thread, which is the test's.
  static thread_local HHOOK hook =
      ::SetWindowsHookExA(WH_CALLWNDPROCRET, &FillIconControls, nullptr, ::GetCurrentThreadId());
  (void)hook;
}

}  // namespace test_support::win32
