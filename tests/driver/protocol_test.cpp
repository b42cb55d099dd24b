// The protocol's fixed values and the two openers' parameters for every class of system.
#include <gtest/gtest.h>

#include <string>

#include "driver/DeviceOpen.h"
#include "driver/Protocol.h"

namespace {

using qrn::SystemClass;

TEST(ControlCodes, DecomposeIntoDeviceFunctionMethodAccess) {
  struct Row {
    DWORD code;
    DWORD function;
  } rows[] = {{IOCTL_QRN_GET_CAPABILITY, 0x804},
              {IOCTL_QRN_GET_RANDOM_NUMBER, 0x805},
              {IOCTL_QRN_TEST_RANDOM_GENERATOR, 0x806},
              {IOCTL_QRN_GET_STATISTIC, 0x807}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(row.code >> 16, 0x22u);                  // FILE_DEVICE_UNKNOWN
    EXPECT_EQ((row.code >> 14) & 3, 0u);               // FILE_ANY_ACCESS
    EXPECT_EQ((row.code >> 2) & 0xFFF, row.function);  // function number
    EXPECT_EQ(row.code & 3, 0u);                       // METHOD_BUFFERED
  }
}

TEST(SystemClass, ByPlatformAndMinorVersionOnly) {
  struct Row {
    DWORD platform, minor;
    SystemClass expected;
  } rows[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 0, SystemClass::kWindows95},
      {VER_PLATFORM_WIN32_WINDOWS, 10, SystemClass::kWindows98},
      {VER_PLATFORM_WIN32_WINDOWS, 90, SystemClass::kUnsupported},  // Windows Me
      {VER_PLATFORM_WIN32_WINDOWS, 1, SystemClass::kUnsupported},
      {VER_PLATFORM_WIN32_NT, 0, SystemClass::kWindowsNT},
      {VER_PLATFORM_WIN32_NT, 51, SystemClass::kWindowsNT},
      {VER_PLATFORM_WIN32s, 0, SystemClass::kUnsupported},
      {3, 10, SystemClass::kUnsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.platform << "." << row.minor);
    EXPECT_EQ(qrn::ClassifySystem(row.platform, row.minor), row.expected);
  }
}

struct OpenRow {
  SystemClass cls;
  const char* name;
  DWORD access, share, disposition, flags;
};

void ExpectParams(BOOL (*get)(SystemClass, qrn::DeviceOpenParams*), const OpenRow& row) {
  qrn::DeviceOpenParams p{};
  ASSERT_TRUE(get(row.cls, &p));
  EXPECT_EQ(std::string(p.szFileName), row.name);
  EXPECT_EQ(p.dwDesiredAccess, row.access);
  EXPECT_EQ(p.dwShareMode, row.share);
  EXPECT_EQ(p.dwCreationDisposition, row.disposition);
  EXPECT_EQ(p.dwFlagsAndAttributes, row.flags);
}

TEST(OpenParams, EntryPointsOpenTheBareNameWithSharing) {
  const OpenRow rows[] = {
      {SystemClass::kWindows95, "\\\\.\\QRNGDEV", 0, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE},
      {SystemClass::kWindows98, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
      {SystemClass::kWindowsNT, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.cls));
    ExpectParams(qrn::GetEntryPointOpenParams, row);
  }
  qrn::DeviceOpenParams p{};
  EXPECT_FALSE(qrn::GetEntryPointOpenParams(SystemClass::kUnsupported, &p));
}

TEST(OpenParams, PresenceCheckOpensTheVxdOnWindows95AndNeverShares) {
  const OpenRow rows[] = {
      {SystemClass::kWindows95, "\\\\.\\QRNGDEV.VXD", 0, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE},
      {SystemClass::kWindows98, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
       FILE_ATTRIBUTE_NORMAL},
      {SystemClass::kWindowsNT, "\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
       FILE_ATTRIBUTE_NORMAL},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.cls));
    ExpectParams(qrn::GetPresenceCheckOpenParams, row);
  }
  qrn::DeviceOpenParams p{};
  EXPECT_FALSE(qrn::GetPresenceCheckOpenParams(SystemClass::kUnsupported, &p));
}

}  // namespace
