// The resource-script compiler: turns the text of a resource script into an rc::Module, the way
// the Windows resource compiler reads it (preprocessor, dialog templates with their controls'
// default styles, string tables, version information, icons). Every mistake in a script is an
// rc::CompileError naming the file and line where it was found.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rc/model.h"

namespace rc {

class CompileError : public std::runtime_error {
 public:
  CompileError(std::string file, int line, std::string message);

  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  int line_;
  std::string message_;
};

// Compiles the script `text`, read from `file_name`. `#include "x"` looks beside the including
// file first, then in `include_dirs`; `#include <x>` only in `include_dirs`. The names of the
// platform's standard resource headers (windows.h, winres.h, afxres.h, ...) resolve to the
// compiler's own definitions of the style values when no such file is found. ICON files are
// looked up beside the script, then in `include_dirs`. When `dependencies` is given, every file
// read besides the script itself (headers and icons) is appended to it.
Module Compile(std::string_view text, std::string file_name,
               const std::vector<std::string>& include_dirs = {},
               std::vector<std::string>* dependencies = nullptr);

// Reads and compiles the script at `path`.
Module CompileFile(const std::string& path, const std::vector<std::string>& include_dirs = {},
                   std::vector<std::string>* dependencies = nullptr);

}  // namespace rc
