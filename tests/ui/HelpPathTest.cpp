// Where the program looks for its help file: Documents\Probix.hlp two folders above the
// executable's folder, whatever the executable is called, and never past a buffer.
#include <gtest/gtest.h>

#include <string>

#include "ui/app/HelpPath.h"

namespace {

TEST(HelpPath, IsTwoFoldersAboveTheExecutableWhateverItsName) {
  const struct {
    const char* exe;
    const char* help;
  } cases[] = {
      {"D:\\Tools\\Bin\\Probix.exe", "D:\\Tools\\Bin\\..\\..\\Documents\\Probix.hlp"},
      {"D:\\Tools\\Bin\\Other Name.exe", "D:\\Tools\\Bin\\..\\..\\Documents\\Probix.hlp"},
      {"D:\\Probix.exe", "D:\\..\\..\\Documents\\Probix.hlp"},
      {"/work/main/build/bin/probix", "/work/main/build/bin/..\\..\\Documents\\Probix.hlp"},
      {"/opt/probix/bin/checker.bin", "/opt/probix/bin/..\\..\\Documents\\Probix.hlp"},
      {"/probix", "/..\\..\\Documents\\Probix.hlp"},
  };
  for (const auto& c : cases) {
    char szHelp[_MAX_PATH] = "garbage";
    EXPECT_TRUE(ComposeHelpFilePath(c.exe, szHelp)) << c.exe;
    EXPECT_STREQ(szHelp, c.help) << c.exe;
  }
}

// The directory part holds 256 characters and the composed path 260: a directory that leaves no
// room for "..\..\Documents\" or a whole path that would not fit gives no help path at all.
TEST(HelpPath, ALongPathGivesAnEmptyPathAndWritesNoFurtherThanItsBuffer) {
  const std::string folder = "/" + std::string(200, 'f') + "/";
  const struct {
    std::string exe;
    bool fits;
  } cases[] = {
      // The composed path with its zero just fits 260 characters, or misses by one.
      {"/" + std::string(231, 'a') + "/p", true},
      {"/" + std::string(232, 'a') + "/p", false},
      // Longer than any path the executable's buffer can hold.
      {"/" + std::string(300, 'a') + "/probix", false},
      {folder + std::string(10, 'n'), true},
  };
  for (const auto& c : cases) {
    char szHelp[_MAX_PATH + 16];
    std::string(sizeof(szHelp), '#').copy(szHelp, sizeof(szHelp));
    const BOOL ok = ComposeHelpFilePath(c.exe.c_str(), szHelp);
    EXPECT_EQ(ok, c.fits ? TRUE : FALSE) << c.exe.size();
    if (c.fits) {
      const std::string dir = c.exe.substr(0, c.exe.rfind('/') + 1);
      EXPECT_EQ(std::string(szHelp), dir + "..\\..\\Documents\\Probix.hlp");
    } else {
      EXPECT_STREQ(szHelp, "");
    }
    for (std::size_t i = _MAX_PATH; i < sizeof(szHelp); ++i) EXPECT_EQ(szHelp[i], '#');
  }
}

TEST(HelpPath, OfTheRunningExecutableNamesTheRepositoryDocuments) {
  char szHelp[_MAX_PATH];
  ASSERT_TRUE(ComposeOwnHelpFilePath(szHelp));
  const std::string help = szHelp;
  const std::string suffix = "/..\\..\\Documents\\Probix.hlp";
  ASSERT_GT(help.size(), suffix.size());
  EXPECT_EQ(help.substr(help.size() - suffix.size()), suffix);
  char szModule[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::string module(szModule, n);
  EXPECT_EQ(help.substr(0, help.size() - suffix.size() + 1),
            module.substr(0, module.rfind('/') + 1));
}

}  // namespace
