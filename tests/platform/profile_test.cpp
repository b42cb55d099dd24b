// GetPrivateProfileIntA / GetPrivateProfileStringA against INI files in a temporary folder: where
// the file is looked for, matching without regard to case, and Windows' reading of numbers.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32.h"
#include "tests/support/TempWorkingDir.h"

namespace {

// The key rng_calls_between_test occurs three times on purpose. A lookup that ignored sections
// would find 999, and one that let the last key win would find 77; the right answer is 55.
const char kIni[] =
    "; a comment\r\n"
    "[Other]\r\n"
    "RNG_Calls_Between_Test=999\r\n"
    "  [ test_iteration ]  \r\n"
    "  rng_calls_between_test = 55zz  \r\n"
    "hex=0x1F\r\n"
    "HEXUPPER=0XffG\r\n"
    "negative=-5\r\n"
    "plus=+12\r\n"
    "empty=\r\n"
    "words=about 7\r\n"
    "spaced=  42  \r\n"
    "zero=0\r\n"
    "quoted=\"a b\"\r\n"
    "semi=5 ; not a comment\r\n"
    "big=4294967295\r\n"
    "noequals\r\n"
    "rng_calls_between_test=77\r\n";

}  // namespace

TEST(Win32Profile, IntegersAsWindowsReadsThem) {
  test_support::TempWorkingDir dir;
  dir.WriteFile("Probix.ini", kIni);
  struct Case {
    const char* section;
    const char* key;
    // Signed, while the result is unsigned: a default of -3 comes back as 4294967293.
    INT fallback;
    UINT expected;
  };
  // Reading stops at the first character that is no digit of the number: 55zz gives 55, and 0XffG
  // gives 0xFF, which is 255. The value for big is the largest a UINT holds and must come through
  // whole.
  const Case cases[] = {
      {"Test_Iteration", "RNG_Calls_Between_Test", 100, 55},  // first key of the section wins
      {"TEST_ITERATION", "hex", 100, 0x1F},
      {"Test_Iteration", "hexupper", 100, 0xFF},
      {"Test_Iteration", "negative", 100, 0},
      {"Test_Iteration", "plus", 100, 12},
      {"Test_Iteration", "empty", 100, 0},  // a value with no number gives 0, not the default
      {"Test_Iteration", "words", 100, 0},
      {"Test_Iteration", "spaced", 100, 42},
      {"Test_Iteration", "zero", 100, 0},
      {"Test_Iteration", "semi", 100, 5},
      {"Test_Iteration", "big", 100, 4294967295u},
      {"Test_Iteration", "missing", 100, 100},
      {"Test_Iteration", "noequals", 100, 100},
      {"Missing", "RNG_Calls_Between_Test", 100, 100},
      {"Other", "rng_calls_between_test", 100, 999},
      {"Test_Iteration", "missing", -3, static_cast<UINT>(-3)},  // the default as it was given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.fallback, ".\\Probix.ini"), c.expected);
  }
  EXPECT_EQ(dir.ReadFile("Probix.ini"), kIni);  // never written
}

TEST(Win32Profile, WhereTheFileIsLookedFor) {
  test_support::TempWorkingDir dir;
  ::mkdir("win", 0700);
  dir.WriteFile("probix.ini", "[s]\nk=1\n");
  // The two files differ only in the value of k, so the number returned tells which one was read.
  dir.WriteFile("win/Probix.ini", "[s]\nk=2\n");
  ::setenv("WINDIR", (dir.Path() + "/win").c_str(), 1);
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 0, ".\\PROBIX.INI"), 1u);  // current directory
  // A name without a path goes to the directory in WINDIR, although the current directory has a
  // matching file too.
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 0, "Probix.ini"), 2u);     // Windows directory
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 0, (dir.Path() + "\\win\\probix.ini").c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 9, ".\\none.ini"), 9u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 9, ".\\win"), 9u);  // a directory is no file
  ::unsetenv("WINDIR");
  EXPECT_FALSE(dir.Exists("none.ini"));
}

TEST(Win32Profile, Strings) {
  test_support::TempWorkingDir dir;
  dir.WriteFile("p.ini", kIni);
  char out[64];
  // The result counts the characters copied without the ending zero, and the quotes around the
  // value are dropped: a b makes 3.
  EXPECT_EQ(GetPrivateProfileStringA("test_iteration", "quoted", "d", out, sizeof(out), ".\\p.ini"),
            3u);
  EXPECT_STREQ(out, "a b");
  // Trailing blanks are cut from the default as well, leaving 4 characters.
  EXPECT_EQ(
      GetPrivateProfileStringA("test_iteration", "nokey", "dflt  ", out, sizeof(out), ".\\p.ini"),
      4u);
  EXPECT_STREQ(out, "dflt");
  // A null default counts as an empty string.
  EXPECT_EQ(GetPrivateProfileStringA("x", "y", nullptr, out, sizeof(out), ".\\none.ini"), 0u);
  EXPECT_STREQ(out, "");
  // Room for three characters and the zero, so the value is cut to "5 ;" and the result is the
  // size less one.
  char small[4];
  EXPECT_EQ(
      GetPrivateProfileStringA("Test_Iteration", "semi", "", small, sizeof(small), ".\\p.ini"), 3u);
  EXPECT_STREQ(small, "5 ;");
  // Section names, each ending in a zero, and one zero more.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", out, sizeof(out), ".\\p.ini"), 21u);
  // The explicit length keeps the zeros inside both strings in the comparison.
  EXPECT_EQ(std::string(out, 21), std::string("Other\0test_iteration\0", 21));
  EXPECT_EQ(out[21], '\0');
}
