// The text that the notepad edits: found by a Windows-style name, read as 8-bit text with CR LF
// line ends, and written back the same way.
#pragma once

#include <string>

namespace notepad {

struct Document {
  std::string path;     // where the text is saved; the name as found on disk when it exists
  std::string display;  // the file's own name, for the title bar
  std::string text;     // with "\n" line ends
  bool existed = false;
};

// Opens name relative to the current directory without regard to case. A name that does not
// exist gives an empty document that will be created when saved. Returns false, with a reason,
// only when an existing entry cannot be read (a directory, no right to read).
bool OpenDocument(const std::string& name, Document& doc, std::string& error);

// Writes the text with CR LF line ends. Returns false with a reason when the file cannot be
// written; the file on disk is then left as it was whenever the system allows.
bool SaveDocument(const Document& doc, std::string& error);

}  // namespace notepad
