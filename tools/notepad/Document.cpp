// Loading and saving the notepad's text (see Document.h).
#include "tools/notepad/Document.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/common/PathLookup.h"

namespace fs = std::filesystem;

namespace notepad {

bool OpenDocument(const std::string& name, Document& doc, std::string& error) {
  doc = Document();
  const tools::LookupResult where = tools::FindWithoutCase(name);
  doc.path = where.path;
  doc.display = fs::path(where.path).filename().string();
  if (!where.found) return true;
  std::error_code ec;
  if (!fs::is_regular_file(where.path, ec)) {
    error = "Cannot open " + name + ": it is not a file.";
    return false;
  }
  std::ifstream in(where.path, std::ios::binary);
  if (!in) {
    error = "Cannot open " + name + ": " + std::strerror(errno) + ".";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  doc.text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    doc.text += raw[i];
  }
  doc.existed = true;
  return true;
}

bool SaveDocument(const Document& doc, std::string& error) {
  std::string raw;
  raw.reserve(doc.text.size() + doc.text.size() / 16);
  for (char c : doc.text) {
    if (c == '\n') raw += '\r';
    raw += c;
  }
  // Written in place, as Windows programs do: a program that holds the file open for appending
  // (Probix keeps its log open) goes on writing to the same file afterwards.
  std::ofstream out(doc.path, std::ios::binary | std::ios::trunc);
  if (out) out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
  if (!out || !out.flush()) {
    error = "Cannot save " + doc.display + ": " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}

}  // namespace notepad
