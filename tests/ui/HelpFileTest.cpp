// The help file format that helpview reads, and the program's own help file Probix.hlp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/helpview/HelpFile.h"

namespace fs = std::filesystem;

namespace {

TEST(HelpFormat, ReadsTopicsParagraphsListsAndVerbatimLines) {
  const std::string text =
      "; comment\r\n"
      ".title My Help\r\n"
      ".topic 1 First\r\n"
      "One paragraph\r\n"
      "on two lines.\r\n"
      "\r\n"
      "- item a\r\n"
      "- item b\r\n"
      "> shown as\r\n"
      ">   written\r\n"
      ".topic 42 Second <b>\r\n"
      "Text & more.\r\n";
  helpview::HelpFile help;
  std::string error;
  ASSERT_TRUE(helpview::ParseHelp(text, help, error)) << error;
  EXPECT_EQ(help.title, "My Help");
  ASSERT_EQ(help.topics.size(), 2u);
  const helpview::Topic* first = help.Find(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->heading, "First");
  // One joined paragraph, two items and one verbatim block: the empty line ends the paragraph
  // without becoming a block of its own.
  ASSERT_EQ(first->blocks.size(), 4u);
  EXPECT_EQ(first->blocks[0].text, "One paragraph on two lines.");
  EXPECT_EQ(first->blocks[1].kind, helpview::Block::kItem);
  EXPECT_EQ(first->blocks[2].text, "item b");
  EXPECT_EQ(first->blocks[3].kind, helpview::Block::kVerbatim);
  // Neighbouring '>' lines share one block, joined by a newline. One blank after the '>' is
  // dropped, so the three in ">   written" leave two.
  EXPECT_EQ(first->blocks[3].text, "shown as\n  written");
  EXPECT_EQ(help.Find(7), nullptr);

  const std::string html = helpview::TopicHtml(*help.Find(42));
  EXPECT_NE(html.find("Second &lt;b&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("Text &amp; more."), std::string::npos) << html;
  // This holds for the whole page, so the markup that TopicHtml adds itself must not contain a
  // plain <b> either.
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
}

TEST(HelpFormat, RejectsMalformedFilesNamingTheLine) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"", "line 0"},
      {"; only a comment\n", "line 1"},
      {"text first\n.topic 1 A\n", "line 1"},
      {".topic 1 A\n.topic 1 B\n", "line 2"},
      {".topic x A\n", "line 1"},
      {".topic -1 A\n", "line 1"},
      {".topic 99999999999 A\n", "line 1"},
      {".topic 5A B\n", "line 1"},
      {".topic 1 A\n.bold x\n", "line 2"},
      {".topic 1 A\n.title late\n", "line 2"},
  };
  for (const Case& c : cases) {
    helpview::HelpFile help;
    std::string error;
    EXPECT_FALSE(helpview::ParseHelp(c.text, help, error)) << c.text;
    // rfind from position 0 can match at the very start and nowhere else, so the message has to
    // begin with the line number.
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(HelpFormat, LoadFindsTheFileByAWindowsStyleNameInAnyCase) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("helpview-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Docs");
  // The unnamed stream is closed at the end of this statement, so the text is on disk before
  // LoadHelp reads it.
  std::ofstream(dir / "Docs" / "Help.HLP") << ".topic 1 Only\ntext\n";
  helpview::HelpFile help;
  std::string error;
  // The name below steps into bin and back out with "..", which the file system can follow only if
  // bin exists.
  fs::create_directories(dir / "bin");
  EXPECT_TRUE(helpview::LoadHelp((dir.string() + "\\bin\\..\\docs\\help.hlp"), help, error))
      << error;
  EXPECT_NE(help.Find(1), nullptr);
  EXPECT_FALSE(helpview::LoadHelp((dir / "missing.hlp").string(), help, error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
  EXPECT_FALSE(helpview::LoadHelp(dir.string(), help, error));  // a directory
  fs::remove_all(dir);
}

// The program asks for topic 1; the file must explain every message the program can show and
// say where its files are.
TEST(ProbixHelp, HasTheStartTopicAndExplainsPagesFilesAndMessages) {
  helpview::HelpFile help;
  std::string error;
  ASSERT_TRUE(helpview::LoadHelp(PROBIX_SOURCE_DIR "/Documents/Probix.hlp", help, error)) << error;
  ASSERT_NE(help.Find(1), nullptr);
  std::string all;
  for (const helpview::Topic& t : help.topics) {
    // The newline after each heading and block keeps the end of one from running into the start of
    // the next and forming a phrase that the file does not have.
    all += t.heading + "\n";
    for (const helpview::Block& b : t.blocks) all += b.text + "\n";
  }
  // The search is case-sensitive. A message with a newline in it is found inside a verbatim block
  // or across two neighbouring blocks, but not in a paragraph, whose lines are joined with blanks.
  const char* required[] = {
      "Product",
      "RNG Tests",
      "About Probix",
      "Log File",
      "Once",
      "Repeat",
      "Continuous",
      "Probix.log",
      "Probix.ini",
      "RNG_Calls_Between_Test",
      "Failure to access Vantrel Security Driver.\nPlease see probix.log file for details.",
      "Probix has discovered an old version of COMCTL32.DLL on this system.",
      "Log file is in use.\nPlease STOP running the tests to open the log file.",
      "Please enter an integer.",
      "Please enter an integer between 1 and 99999.",
      "Disk full while accessing",
      "Seek failed on",
      "Vantrel Security Driver not started",
      "Failed to get 'Arch.Spec 1.0' Function Pointers",
  };
  // EXPECT rather than ASSERT, so one run lists all the missing phrases.
  for (const char* text : required) EXPECT_NE(all.find(text), std::string::npos) << text;
}

}  // namespace
