// Reading the help file format described in HelpFile.h, and turning a topic into HTML.
#include "tools/helpview/HelpFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/common/PathLookup.h"

namespace helpview {

// Linear search in file order. The pointer leads into topics, so it holds only until that vector
// is changed or destroyed.
const Topic* HelpFile::Find(std::uint32_t context) const {
  for (const Topic& t : topics)
    if (t.context == context) return &t;
  return nullptr;
}

namespace {

// Strips blanks and tabs only. The index e is that of the last kept character, hence the + 1: " a
// b " has b = 1 and e = 3, giving 3 characters, "a b".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// With start position 0, rfind can match only at the beginning, so the rest of the line is not
// searched.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Each source character is replaced once and the output is never rescanned, so the "&" of an
// inserted "&lt;" is not escaped again.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Help files are written as Windows text, so line ends may be CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

bool ParseHelp(const std::string& text, HelpFile& out, std::string& error) {
  out = HelpFile();
  Topic* topic = nullptr;
  bool inParagraph = false;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  for (const std::string& raw : Lines(text)) {
    ++number;
    // Skipped without touching inParagraph, so a comment line between two text lines does not
    // split their paragraph.
    if (StartsWith(raw, ";")) continue;
    if (StartsWith(raw, ".title")) {
      if (topic) return fail(".title after the first topic");
      out.title = Trim(raw.substr(6));
      continue;
    }
    if (StartsWith(raw, ".topic")) {
      std::string rest = Trim(raw.substr(6));
      const char* begin = rest.c_str();
      char* end = nullptr;
      errno = 0;
      unsigned long context = std::strtoul(begin, &end, 10);
      // strtoul accepts a minus sign and wraps the value, so "-1" has to be refused by its first
      // character. ERANGE catches overflow where unsigned long has only 32 bits, the comparison
      // where it is wider. The number must end at a blank, a tab or the end: "12 Intro" gives 12
      // and "Intro", "12abc" fails.
      if (end == begin || rest[0] == '-' || errno == ERANGE || context > 0xFFFFFFFFul ||
          (*end != ' ' && *end != '\t' && *end != '\0'))
        return fail("a topic needs a context number");
      if (out.Find(static_cast<std::uint32_t>(context)))
        return fail("context " + std::to_string(context) + " is used twice");
      out.topics.push_back(Topic{static_cast<std::uint32_t>(context), Trim(end), {}});
      // push_back may move the topics, so the pointer is taken anew after each one.
      topic = &out.topics.back();
      inParagraph = false;
      continue;
    }
    // Must follow the tests for the known directives, which begin with a dot too.
    if (StartsWith(raw, ".")) return fail("unknown directive " + raw);
    const std::string line = Trim(raw);
    if (line.empty()) {
      inParagraph = false;
      continue;
    }
    if (!topic) return fail("text before the first topic");
    if (StartsWith(raw, "- ")) {
      topic->blocks.push_back(Block{Block::kItem, Trim(raw.substr(2))});
      inParagraph = false;
    } else if (StartsWith(raw, "> ") || raw == ">") {
      // Cut from raw, not from the trimmed line, so indentation after "> " survives; a lone ">"
      // gives an empty line.
      std::string verbatim = raw.size() > 2 ? raw.substr(2) : std::string();
      if (!topic->blocks.empty() && topic->blocks.back().kind == Block::kVerbatim)
        topic->blocks.back().text += "\n" + verbatim;
      else
        topic->blocks.push_back(Block{Block::kVerbatim, verbatim});
      inParagraph = false;
    } else if (inParagraph) {
      // inParagraph is set only after a paragraph is added, and cleared by every new topic, item
      // or verbatim line, so back() is that paragraph.
      topic->blocks.back().text += " " + line;
    } else {
      topic->blocks.push_back(Block{Block::kParagraph, line});
      inParagraph = true;
    }
  }
  if (out.topics.empty()) return fail("the file has no topic");
  return true;
}

bool LoadHelp(const std::string& name, HelpFile& out, std::string& error) {
  // Cleared first, so a file that cannot be opened leaves no earlier content in out.
  out = HelpFile();
  const tools::LookupResult where = tools::FindWithoutCase(name);
  std::error_code ec;
  std::ifstream in;
  if (where.found && std::filesystem::is_regular_file(where.path, ec))
    in.open(where.path, std::ios::binary);
  if (!in.is_open()) {
    error = "The help file " + name + " cannot be opened.";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "The help file " + name + " cannot be read.";
    return false;
  }
  std::string why;
  if (!ParseHelp(text.str(), out, why)) {
    error = "The help file " + name + " is damaged (" + why + ").";
    return false;
  }
  return true;
}

std::string TopicHtml(const Topic& topic) {
  std::string html = "<h2>" + Escape(topic.heading) + "</h2>\n";
  bool inList = false;
  for (const Block& b : topic.blocks) {
    // Items carry no list of their own, so the tags come from changes of kind: item, item,
    // paragraph gives one <ul> with two entries, closed before the <p>.
    if (b.kind == Block::kItem && !inList) html += "<ul>\n";
    if (b.kind != Block::kItem && inList) html += "</ul>\n";
    inList = b.kind == Block::kItem;
    switch (b.kind) {
      case Block::kParagraph:
        html += "<p>" + Escape(b.text) + "</p>\n";
        break;
      case Block::kItem:
        html += "<li>" + Escape(b.text) + "</li>\n";
        break;
      case Block::kVerbatim:
        html += "<pre>" + Escape(b.text) + "</pre>\n";
        break;
    }
  }
  // A list that ends the topic has no following block to close it.
  if (inList) html += "</ul>\n";
  return html;
}

}  // namespace helpview
