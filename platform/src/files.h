// Internal: the file object behind a handle from CreateFileA, and the device-channel opener that
// CreateFileA hands device names to.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/src/internal.h"

namespace win32 {

class FileObject : public Object {
 public:
  FileObject(int fd, DWORD access, DWORD share, dev_t dev, ino_t ino);
  ~FileObject() override;
  int InheritableDescriptor() const override { return inheritable ? fd_ : -1; }

  int fd() const { return fd_; }
  bool CanRead() const { return (access_ & (GENERIC_READ | GENERIC_ALL)) != 0; }
  bool CanWrite() const { return (access_ & (GENERIC_WRITE | GENERIC_ALL)) != 0; }
  void DeleteOnClose(std::string absolute_path) { delete_path_ = std::move(absolute_path); }

 private:
  int fd_;
  DWORD access_;
  DWORD share_;
  dev_t dev_;
  ino_t ino_;
  std::string delete_path_;
};

// Opens the device channel for a name of the device namespace; INVALID_HANDLE_VALUE on failure.
HANDLE OpenDevice(const std::string& name, bool inheritable);

}  // namespace win32
