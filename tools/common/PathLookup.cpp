// Case-blind name lookup for the stand-in tools: a name is walked part by part, and a part that
// does not exist as spelled is looked for among the directory's entries without regard to case.
#include "tools/common/PathLookup.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tools {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {

std::vector<std::string> SplitParts(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry of dir spelled like part without regard to case; exact spelling wins. Empty when
// there is none.
std::string MatchInDirectory(const fs::path& dir, const std::string& part) {
  std::error_code ec;
  if (fs::exists(dir / part, ec)) return part;
  std::string match;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Several spellings may differ only in case; the first in name order is taken, so the
    // choice does not depend on the order in which the directory lists them.
    if (EqualNoCase(entry, part) && (match.empty() || entry < match)) match = entry;
  }
  return match;
}

}  // namespace

LookupResult FindWithoutCase(const std::string& name) {
  LookupResult result;
  const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  fs::path current = absolute ? fs::path("/") : fs::path();
  bool found = !name.empty();
  for (const std::string& part : SplitParts(name)) {
    if (part == "." || part == "..") {
      current /= part;
      continue;
    }
    std::string spelled = found ? MatchInDirectory(current, part) : std::string();
    if (spelled.empty()) {
      found = false;
      spelled = part;
    }
    current /= spelled;
  }
  std::error_code ec;
  result.found = found && fs::exists(current.empty() ? fs::path(".") : current, ec);
  result.path = current.string();
  return result;
}

}  // namespace tools
