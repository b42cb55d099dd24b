// Finding a file named the way Windows programs name files: backslashes or slashes between the
// parts, and each part matched without regard to case when no entry has exactly that spelling.
#pragma once

#include <string>

namespace tools {

struct LookupResult {
  std::string path;    // the name with every part that exists spelled as on disk
  bool found = false;  // true when the whole name names an existing entry
};

// Resolves name against the current directory (or from the root when it starts with a slash).
// Parts that cannot be found keep the spelling given, so the result is still the name to create.
LookupResult FindWithoutCase(const std::string& name);

// ASCII case folding, the way the Windows file system compares 8-bit names.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace tools
