// probix_rc: the build-time resource compiler. Compiles a resource script into C++ source that
// rebuilds and registers its resources at start-up, and optionally writes a make-style depfile
// naming every header and icon the script read.
//
//   probix_rc [-I dir]... -o output.cpp [--depfile output.d] script.rc
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "framework/rc/codegen.h"
#include "framework/rc/compiler.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::cerr << "usage: probix_rc [-I dir]... -o output.cpp [--depfile output.d] script.rc\n";
  return 2;
}

// Writes `text` to `path` through a temporary file, so that a failed run leaves no half-written
// output for the build to take as up to date.
bool Write(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.close();
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// Make's syntax: blanks, '#' and '$' are escaped in file names.
std::string DepfileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> include_dirs;
  std::string output, depfile, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "-I") {
      std::string d;
      if (!value(d)) return Usage();
      include_dirs.push_back(d);
    } else if (a.rfind("-I", 0) == 0) {
      include_dirs.push_back(a.substr(2));
    } else if (a == "-o") {
      if (!value(output)) return Usage();
    } else if (a == "--depfile") {
      if (!value(depfile)) return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (script.empty()) {
      script = a;
    } else {
      return Usage();
    }
  }
  if (script.empty() || output.empty()) return Usage();

  std::vector<std::string> dependencies;
  rc::Module module;
  try {
    module = rc::CompileFile(script, include_dirs, &dependencies);
  } catch (const rc::CompileError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  if (!Write(output, rc::GenerateSource(module, fs::path(script).filename().string()))) {
    std::cerr << "probix_rc: cannot write " << output << "\n";
    return 2;
  }
  if (!depfile.empty()) {
    std::string text = DepfileName(output) + ":";
    for (const auto& d : dependencies) text += " \\\n  " + DepfileName(d);
    text += "\n";
    if (!Write(depfile, text)) {
      std::cerr << "probix_rc: cannot write " << depfile << "\n";
      return 2;
    }
  }
  return 0;
}
