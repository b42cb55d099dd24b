// CException and CFileException: the texts shown for a file error, causes from system errors.
#include <gtest/gtest.h>

#include <string>

#include "framework/files/afxfile.h"

namespace {

// The tests create or throw file exceptions and compare their cause, system error and message
// text. Most texts are read through this helper, which fills the buffer with '#' and sets the help
// context to 99, so that the call has to write both the terminating zero and a 0 itself. The
// result is cut at the first zero, which lets shortened texts be compared directly.
std::string MessageOf(CException& e, UINT size = 512) {
  std::string buffer(size, '#');
  UINT help = 99;
  e.GetErrorMessage(buffer.data(), size, &help);
  EXPECT_EQ(help, 0u);
  return buffer.c_str();
}

TEST(FileException, TextsNameTheFile) {
  struct Case {
    int cause;
    const char* text;
  } cases[] = {
      {CFileException::diskFull, "Disk full while accessing /w/Probix.log."},
      {CFileException::badSeek, "Seek failed on /w/Probix.log"},
      {CFileException::fileNotFound, "/w/Probix.log could not be found."},
      {CFileException::accessDenied, "Access denied while accessing /w/Probix.log."},
      {CFileException::sharingViolation, "Sharing violation while accessing /w/Probix.log."},
  };
  for (const Case& c : cases) {
    // 112 is the system error; it is stored with the exception but does not appear in the text.
    CFileException e(c.cause, 112, "/w/Probix.log");
    EXPECT_EQ(MessageOf(e), c.text) << c.cause;
  }
}

TEST(FileException, EveryCauseHasATextWithTheName) {
  // Walks the causes by number, so it relies on none being the first enumerator and endOfFile the
  // last, without gaps.
  for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
    CFileException e(cause, -1, "NAME");
    std::string text = MessageOf(e);
    EXPECT_NE(text.find("NAME"), std::string::npos) << cause << ": " << text;
    // A remaining "%1" would mean that the file name was not put into the text.
    EXPECT_EQ(text.find("%1"), std::string::npos) << cause;
  }
  CFileException unnamed(CFileException::diskFull);
  EXPECT_EQ(MessageOf(unnamed), "Disk full while accessing an unnamed file.");
}

TEST(FileException, TextIsCutToTheBuffer) {
  CFileException e(CFileException::diskFull, 112, "/w/Probix.log");
  EXPECT_EQ(MessageOf(e, 10), "Disk full");  // 9 characters and the zero
  // A buffer of one character has room for the zero alone.
  EXPECT_EQ(MessageOf(e, 1), "");
  EXPECT_TRUE(e.GetErrorMessage(nullptr, 0));  // no buffer: nothing written, no crash
}

TEST(FileException, CaughtAsTheBaseWithItsFields) {
  try {
    AfxThrowFileException(CFileException::diskFull, 112, "/w/Probix.log");
  } catch (CException& e) {
    auto* file = dynamic_cast<CFileException*>(&e);
    // Stops the test here on null, because the next lines dereference the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->m_cause, CFileException::diskFull);
    EXPECT_EQ(file->m_lOsError, 112);
    EXPECT_EQ(file->m_strFileName, "/w/Probix.log");
    EXPECT_EQ(MessageOf(e), "Disk full while accessing /w/Probix.log.");
    e.Delete();  // thrown by value: Delete must not free it
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(FileException, BaseHasNoText) {
  CException e;
  // Filled beforehand, so the empty string afterwards proves that the buffer is terminated even
  // when the call returns FALSE.
  char buffer[8] = "xxxxxxx";
  EXPECT_FALSE(e.GetErrorMessage(buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "");
}

TEST(FileException, DeleteFreesOnlyWhatWasCreatedWithNew) {
  auto* e = new CFileException(CFileException::diskFull);
  // Delete frees the object only with this flag set, so it belongs on objects made with new.
  e->m_bAutoDelete = TRUE;
  e->Delete();  // the sanitizer runs see a leak or a double free if this is wrong
}

// Two disk-full errors share one cause, and ERROR_BROKEN_PIPE, which has no cause of its own,
// becomes genericException.
TEST(FileException, CausesOfSystemErrors) {
  struct Case {
    LONG error;
    int cause;
  } cases[] = {
      {ERROR_SUCCESS, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_BROKEN_PIPE, CFileException::genericException},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CFileException::OsErrorToException(c.error), c.cause) << c.error;
  }
  // Error 0 means success, so nothing may be thrown.
  EXPECT_NO_THROW(CFileException::ThrowOsError(0, "x"));
  try {
    CFileException::ThrowOsError(ERROR_ACCESS_DENIED, "x");
    FAIL();
  } catch (CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    EXPECT_EQ(e.m_lOsError, ERROR_ACCESS_DENIED);
  }
}

}  // namespace
