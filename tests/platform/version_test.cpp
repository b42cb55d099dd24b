// GetVersionExA and the systems WIN32_OS_VERSION can make it report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

// Sets WIN32_OS_VERSION for one scope, where null means unset and "" means set but empty. The
// tests build a guard before calling GetVersionExA and compare what it fills in, or its refusal,
// with the expected result. The destructor removes the variable and does not bring back an earlier
// value.
struct EnvGuard {
  explicit EnvGuard(const char* value) {
    if (value)
      ::setenv("WIN32_OS_VERSION", value, 1);
    else
      ::unsetenv("WIN32_OS_VERSION");
  }
  ~EnvGuard() { ::unsetenv("WIN32_OS_VERSION"); }
};

}  // namespace

TEST(Win32Version, EachChoiceOfTheEnvironment) {
  struct Case {
    const char* value;
    BOOL ok;
    DWORD platform, major, minor;
  };
  // Three numbers give platform, major and minor directly: "2.5.1" is platform 2, version 5.1. Two
  // numbers or a letter among them fail.
  const Case cases[] = {
      {nullptr, TRUE, 2, 4, 0},   {"nt", TRUE, 2, 4, 0},    {"NT", TRUE, 2, 4, 0},
      {"95", TRUE, 1, 4, 0},      {"98", TRUE, 1, 4, 10},   {"me", TRUE, 1, 4, 90},
      {"win32s", TRUE, 0, 3, 10}, {"2.5.1", TRUE, 2, 5, 1}, {"1.4.10", TRUE, 1, 4, 10},
      {"fail", FALSE, 0, 0, 0},   {"2.5", FALSE, 0, 0, 0},  {"x.1.2", FALSE, 0, 0, 0},
      {"", TRUE, 2, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvGuard env(c.value);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // No row expects 77, so a call that succeeds without filling in the structure is noticed.
    info.dwMajorVersion = 77;
    EXPECT_EQ(GetVersionExA(&info), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(info.dwPlatformId, c.platform);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
    EXPECT_LT(std::strlen(info.szCSDVersion), sizeof(info.szCSDVersion));
  }
}

TEST(Win32Version, SizeFieldMustBe148) {
  // With the variable unset the call would otherwise succeed, so each failure comes from the size.
  EnvGuard env(nullptr);
  OSVERSIONINFOA info{};
  for (DWORD size : {0u, 147u, 149u, 156u}) {
    info.dwOSVersionInfoSize = size;
    EXPECT_FALSE(GetVersionExA(&info)) << size;
  }
  EXPECT_FALSE(GetVersionExA(nullptr));
}
