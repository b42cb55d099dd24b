// Switching to an unprivileged user.
#include "qrngd/core/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qrngd {

bool DropPrivileges(const std::string& user, std::string* error) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || found == nullptr) {
    *error = "unknown user \"" + user + "\"";
    return false;
  }
  // Groups first: once the user id has changed there is no right left to change them.
  if (::initgroups(entry.pw_name, entry.pw_gid) != 0 || ::setgid(entry.pw_gid) != 0 ||
      ::setuid(entry.pw_uid) != 0) {
    *error = std::string("cannot switch to user ") + user + ": " + std::strerror(errno);
    return false;
  }
  if (entry.pw_uid != 0 && ::setuid(0) == 0) {
    *error = "root could be regained after switching to " + user;
    return false;
  }
  return true;
}

}  // namespace qrngd
