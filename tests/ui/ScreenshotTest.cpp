// Regenerates the README's pictures of the three pages from the real sheet, with a driver that
// answers as an installed one does, after one "Once" run. The pictures go to
// $PROBIX_SCREENSHOT_DIR when it is set (the docs/ folder, to update them), else into the build
// tree.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/Protocol.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/ui/ShellFixture.h"
#include "ui/res/resource.h"

using shell_test::SheetRun;
using shell_test::ShellTest;

namespace {

std::string OutputDir() {
  const char* dir = std::getenv("PROBIX_SCREENSHOT_DIR");
  return dir != nullptr && *dir != '\0' ? dir : PROBIX_SCREENSHOT_DEFAULT_DIR;
}

bool IsPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, sizeof(signature));
  return in && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

TEST_F(ShellTest, ScreenshotsOfTheThreePages) {
  test_support::ScriptedDevice device;
  const uint32_t caps[] = {0x00010000, 0x0001000D, 1, 0, 1};  // version 1.0.1.13, one RNG
  for (uint32_t index = 1; index <= 5; ++index)
    device.Script(IOCTL_QRN_GET_CAPABILITY, index, test_support::Reply(0, caps[index - 1]));
  device.Script(IOCTL_QRN_GET_RANDOM_NUMBER, test_support::Reply(0, 2718281828u));
  device.Script(IOCTL_QRN_TEST_RANDOM_GENERATOR, test_support::Reply(0, 1));  // passed
  device.Script(IOCTL_QRN_GET_STATISTIC, QRN_GETRANDOMNUMBER, test_support::Reply(0, 1042));
  device.Script(IOCTL_QRN_GET_STATISTIC, QRN_TESTRANDOMGENERATOR, test_support::Reply(0, 11));

  const std::string dir = OutputDir();
  std::filesystem::create_directories(dir);
  const std::string product = dir + "/page-product.png";
  const std::string tests = dir + "/page-rng-tests.png";
  const std::string about = dir + "/page-about.png";
  for (const std::string& path : {product, tests, about}) std::filesystem::remove(path);

  SheetRun run([&](SheetRun& r) {
    CModalShapePropSheet& sheet = r.Sheet();
    test_support::ProcessEvents();
    EXPECT_TRUE(test_support::SavePng(&sheet, product));
    ASSERT_TRUE(test_support::ClickTab(&sheet, 1));
    ASSERT_TRUE(test_support::Click(&sheet, IDC_START));  // a "Once" run
    test_support::ProcessEvents();
    EXPECT_EQ(shell_test::ItemText(r.Page(1), IDC_RANDOM_PASS), "1");
    EXPECT_EQ(shell_test::ItemText(r.Page(1), IDC_TEST_PASS), "1");
    EXPECT_TRUE(test_support::SavePng(&sheet, tests));
    ASSERT_TRUE(test_support::ClickTab(&sheet, 2));
    test_support::ProcessEvents();
    EXPECT_TRUE(test_support::SavePng(&sheet, about));
    EXPECT_TRUE(test_support::Click(&sheet, IDCANCEL));
    r.Dismissed();
  });
  run.Run();
  for (const std::string& path : {product, tests, about}) EXPECT_TRUE(IsPng(path)) << path;
}

}  // namespace
