// The resources of a compiled resource script, as plain data: dialog templates with their
// controls, string tables, version information and icons. The resource compiler builds this model
// from a script, and writes it out as C++ that rebuilds it at start-up; the framework's windows
// read their templates from it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace rc {

// One control of a dialog template, as the script's statement makes it: a window class
// ("BUTTON", "EDIT", "STATIC", ...) with its style bits, the way the Windows resource compiler
// expands LTEXT, EDITTEXT, AUTORADIOBUTTON and the others.
struct Control {
  std::string class_name;  // upper case: BUTTON, EDIT, STATIC, LISTBOX, COMBOBOX, SCROLLBAR
  std::string text;        // caption; empty when the statement has none
  int image_id = -1;       // ICON controls: the icon's resource id, else -1
  int id = -1;             // control identifier (-1 for IDC_STATIC)
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t style = 0;                // WS_ and class styles, WS_CHILD | WS_VISIBLE included
  uint32_t ex_style = 0;

  bool operator==(const Control&) const = default;
};

struct Dialog {
  int id = 0;
  bool extended = false;  // DIALOGEX
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  std::string caption;
  int font_size = 0;  // points; 0 when the template names no font
  std::string font_face;
  std::vector<Control> controls;  // template order, which is also the tab order

  bool operator==(const Dialog&) const = default;
};

struct VersionInfo {
  int id = 1;
  uint16_t file_version[4] = {0, 0, 0, 0};
  uint16_t product_version[4] = {0, 0, 0, 0};
  uint32_t file_flags_mask = 0;
  uint32_t file_flags = 0;
  uint32_t file_os = 0;
  uint32_t file_type = 0;
  uint32_t file_subtype = 0;
  uint32_t file_date_ms = 0;
  uint32_t file_date_ls = 0;
  std::string block;                                         // string block name, e.g. "040904b0"
  std::vector<std::pair<std::string, std::string>> strings;  // in script order
  std::vector<std::pair<uint16_t, uint16_t>> translations;   // VarFileInfo: language, code page

  bool operator==(const VersionInfo&) const = default;
};

struct Icon {
  int id = 0;
  std::vector<unsigned char> ico;  // the whole .ico file (icon directory and images)

  bool operator==(const Icon&) const = default;
};

struct Module {
  std::vector<Dialog> dialogs;
  std::map<unsigned, std::string> strings;
  std::vector<VersionInfo> versions;
  std::vector<Icon> icons;

  bool operator==(const Module&) const = default;

  const Dialog* FindDialog(int id) const {
    for (const auto& d : dialogs)
      if (d.id == id) return &d;
    return nullptr;
  }
  const Icon* FindIcon(int id) const {
    for (const auto& i : icons)
      if (i.id == id) return &i;
    return nullptr;
  }
  const std::string* FindString(unsigned id) const {
    auto it = strings.find(id);
    return it == strings.end() ? nullptr : &it->second;
  }
};

// A compiled script's place in the program. The generated code of each script puts one, as
// constant data (constinit), in the linker section RC_COMPILED_SECTION; its module is built on
// first use. The program's resources can so be found from its first constructor on, whatever the
// order in which the translation units are initialised.
struct CompiledModule {
  const Module& (*module)();
};
static_assert(std::is_trivially_copyable_v<CompiledModule> &&
                  std::is_trivially_destructible_v<CompiledModule>,
              "a compiled module's entry is plain constant data");
#define RC_COMPILED_SECTION "probix_rc_compiled"

// The modules of the running program: those of the compiled scripts linked in, then those that
// tests register from inline text.
void RegisterModule(const Module* module);
void UnregisterModule(const Module* module);
const std::vector<const Module*>& RegisteredModules();

}  // namespace rc
