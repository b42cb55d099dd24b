// A fresh temporary folder per test that is also the current directory while the test runs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Creates a folder, makes it the current directory, and on destruction goes back and deletes it.
// If no folder can be made, the empty path makes the change of directory throw, so no destructor
// runs.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plat-XXXXXX").string();
    // mkdtemp fills in the X's inside the string itself, so pattern then holds the real name.
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    // A test may have taken rights away, and removal needs them back. Errors are ignored because a
    // destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << content;
  }
  // A file that is absent reads as empty, so use Exists to tell the two apart.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

 private:
  std::string path_;
  std::string old_;
};
