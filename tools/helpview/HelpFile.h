// The help file format that helpview reads: plain 8-bit text, one directive per line.
//
//   ; a comment line
//   .title Probix Help          the window's title (once, before the first topic)
//   .topic 1 Getting started    a topic: its context number and its heading
//   Text lines of a topic. Lines that follow each other make one paragraph;
//   an empty line ends the paragraph.
//   - a line that starts with a dash and a blank is an item of a list
//   > a line that starts with '>' and a blank is shown as written (messages, file names)
//
// Context numbers are unsigned decimal numbers, each used by one topic only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helpview {

struct Block {
  enum Kind { kParagraph, kItem, kVerbatim } kind = kParagraph;
  std::string text;  // a paragraph's lines joined with blanks; verbatim lines keep their breaks
};

struct Topic {
  std::uint32_t context = 0;
  std::string heading;
  std::vector<Block> blocks;
};

struct HelpFile {
  std::string title;
  std::vector<Topic> topics;  // in file order
  const Topic* Find(std::uint32_t context) const;
};

// Parses the text of a help file. On a malformed file returns false with a message naming the
// line; the result then holds what was read before it.
bool ParseHelp(const std::string& text, HelpFile& out, std::string& error);

// Reads and parses a file. The name may use backslashes and any case (see tools/common).
bool LoadHelp(const std::string& name, HelpFile& out, std::string& error);

// The topic as HTML for the viewer's text pane (everything escaped).
std::string TopicHtml(const Topic& topic);

}  // namespace helpview
