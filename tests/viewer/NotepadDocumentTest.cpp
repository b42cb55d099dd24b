// The notepad's document: found without regard to case, CR LF on disk, saved in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/common/PathLookup.h"
#include "tools/notepad/Document.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder as its current directory, so the notepad's lookup, open and save
// work on real files through relative names. Opening turns CR LF into plain line feeds in the
// document's text, and saving turns them back. Tests therefore plant or read raw bytes on one side
// and compare the text on the other.
class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process number and the test's name keep runs in parallel from sharing a folder.
    dir_ = fs::temp_directory_path() /
           ("notepad-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process is never left in a directory that no
    // longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path old_, dir_;
};

TEST_F(InTempFolder, OpensTheLogByItsLowerCaseNameAndShowsPlainLineEnds) {
  std::ofstream("Probix.log", std::ios::binary) << "\r\n****\r\n\r\nline\r\nbare\rcr\r\n";
  notepad::Document doc;
  std::string error;
  ASSERT_TRUE(notepad::OpenDocument("probix.log", doc, error)) << error;
  EXPECT_TRUE(doc.existed);
  EXPECT_EQ(doc.display, "Probix.log");
  EXPECT_EQ(doc.path, "Probix.log");
  // Only the CR LF pairs collapse; the lone CR inside "bare\rcr" stays.
  EXPECT_EQ(doc.text, "\n****\n\nline\nbare\rcr\n");
}

TEST_F(InTempFolder, FindsEveryPartOfAPathWithoutRegardToCase) {
  fs::create_directories("Logs/Old");
  std::ofstream("Logs/Old/Run.TXT") << "x";
  const struct {
    const char* name;
    const char* path;
    bool found;
  } cases[] = {
      {"logs\\old\\run.txt", "Logs/Old/Run.TXT", true},
      {"LOGS/OLD/RUN.TXT", "Logs/Old/Run.TXT", true},
      {".\\Logs\\.\\old\\Run.txt", "./Logs/./Old/Run.TXT", true},
      {"logs\\new\\run.txt", "Logs/new/run.txt", false},
      {"missing.txt", "missing.txt", false},
  };
  for (const auto& c : cases) {
    // Parts that exist take their spelling from the disk, and from the first missing part on the
    // given spelling stays: "logs\\new\\run.txt" gives "Logs/new/run.txt".
    const tools::LookupResult r = tools::FindWithoutCase(c.name);
    EXPECT_EQ(r.path, c.path) << c.name;
    EXPECT_EQ(r.found, c.found) << c.name;
  }
}

TEST_F(InTempFolder, AMissingFileOpensEmptyAndSaveCreatesIt) {
  notepad::Document doc;
  std::string error;
  // A missing file is no error: the open succeeds and only existed tells the difference.
  ASSERT_TRUE(notepad::OpenDocument("notes.txt", doc, error));
  EXPECT_FALSE(doc.existed);
  EXPECT_EQ(doc.text, "");
  doc.text = "a\nb\n";
  ASSERT_TRUE(notepad::SaveDocument(doc, error)) << error;
  EXPECT_EQ(Read("notes.txt"), "a\r\nb\r\n");
}

TEST_F(InTempFolder, ADirectoryOfThatNameIsReportedNotOpened) {
  fs::create_directories("Probix.log");
  notepad::Document doc;
  std::string error;
  EXPECT_FALSE(notepad::OpenDocument("probix.log", doc, error));
  EXPECT_NE(error.find("not a file"), std::string::npos) << error;
}

// A program that keeps the file open for appending (Probix and its log) must go on writing into
// the file that was saved, not into a replaced one.
TEST_F(InTempFolder, SaveWritesInPlaceSoAnAppendingWriterKeepsTheSameFile) {
  std::ofstream("Probix.log", std::ios::binary) << "old\r\n";
  const int fd = ::open("Probix.log", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  notepad::Document doc;
  std::string error;
  ASSERT_TRUE(notepad::OpenDocument("probix.log", doc, error));
  doc.text = "edited\n";
  ASSERT_TRUE(notepad::SaveDocument(doc, error)) << error;
  // The descriptor stays bound to the file it opened. Had saving put a new file in its place, this
  // line would be missing from the one read below.
  ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
  ::close(fd);
  EXPECT_EQ(Read("Probix.log"), "edited\r\nmore\r\n");
}

}  // namespace
