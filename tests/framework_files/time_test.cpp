// CTime: the clock in whole seconds, the tests' fixed clock, and Format in the "C" locale.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <ctime>
#include <string>

#include "framework/files/afxfile.h"
#include "framework/files/testing/FixedClock.h"

namespace {

TEST(Time, FormatsLocalTimeByStrftimeRules) {
  struct Case {
    CTime time;
    const char* text;
  } cases[] = {
      {CTime(1999, 3, 4, 9, 5, 0), "March 04 1999, 09:05 AM"},
      {CTime(2000, 1, 1, 0, 0, 59), "January 01 2000, 12:00 AM"},
      {CTime(2024, 7, 9, 12, 30, 0), "July 09 2024, 12:30 PM"},
      {CTime(2026, 12, 31, 23, 59, 0), "December 31 2026, 11:59 PM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time.Format("%B %d %Y, %I:%M %p"), c.text);
  }
  EXPECT_EQ(CTime(1999, 3, 4, 9, 5, 7).Format("%A %H:%M:%S %b"), "Thursday 09:05:07 Mar");
}

TEST(Time, FormatIgnoresTheProcessLocale) {
  // The window toolkit sets the environment's locale at start-up; the log's dates stay English.
  const char* before = std::setlocale(LC_ALL, nullptr);
  std::string saved = before ? before : "C";
  const char* set = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE", "fr_FR"}) {
    if ((set = std::setlocale(LC_ALL, name)) != nullptr) break;
  }
  if (set == nullptr) GTEST_SKIP() << "no locale with other month names is installed";
  std::string text = CTime(1999, 3, 4, 21, 5, 0).Format("%B %p");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "March PM");
}

TEST(Time, TextsThatDoNotFitAreEmpty) {
  CTime t(1999, 3, 4, 9, 5, 0);
  EXPECT_EQ(t.Format(std::string(127, 'x').c_str()).size(), 127u);
  EXPECT_EQ(t.Format(std::string(128, 'x').c_str()), "");
  std::string months;
  for (int i = 0; i < 25; ++i) months += "%B";
  EXPECT_EQ(t.Format(months.c_str()).size(), 125u);  // 25 x "March"
  EXPECT_EQ(t.Format((months + "%B").c_str()), "");  // 130 characters
}

TEST(Time, PartsAreLocal) {
  CTime t(1999, 3, 4, 9, 5, 7);
  EXPECT_EQ(t.GetYear(), 1999);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 4);
  EXPECT_EQ(t.GetHour(), 9);
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 7);
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // a Thursday
}

TEST(Time, CurrentTimeIsTheSystemClockInWholeSeconds) {
  // Read on the same clock as CTime's: time() reads a coarser clock that may still show the
  // second before.
  auto seconds_now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  std::time_t before = seconds_now();
  std::time_t now = CTime::GetCurrentTime().GetTime();
  std::time_t after = seconds_now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(Time, TestsCanFixTheClock) {
  std::time_t fixed = CTime(1999, 3, 4, 9, 5, 0).GetTime();
  {
    test_support::FixedClock clock(fixed);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), fixed);
    clock.Advance(60);
    EXPECT_EQ(CTime::GetCurrentTime().Format("%I:%M %p"), "09:06 AM");
  }
  EXPECT_GT(CTime::GetCurrentTime().GetTime(), fixed + 3600);
}

}  // namespace
