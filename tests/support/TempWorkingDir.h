// TempWorkingDir: runs a test in a fresh, empty private directory. The constructor creates the
// directory and makes it the current directory; the destructor returns to the previous current
// directory and removes the temporary one with everything in it.
#pragma once

#include <string>

namespace test_support {

class TempWorkingDir {
 public:
  TempWorkingDir();
  ~TempWorkingDir();
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;

  const std::string& Path() const { return path_; }
  // The absolute path of a file in the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The whole content of a file in the directory, byte for byte; empty when it cannot be read.
  std::string ReadFile(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Creates a fresh private (0700) temporary directory and returns its path; throws
// std::runtime_error when it cannot.
std::string MakeTempDirectory(const char* prefix);
// Removes a directory tree; errors are ignored.
void RemoveTree(const std::string& path);

}  // namespace test_support
