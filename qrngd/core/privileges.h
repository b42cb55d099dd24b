// Giving up root once the daemon holds what needs it.
#pragma once

#include <string>

namespace qrngd {

// Switches the whole process to the user's ids and groups for good. False with *error when the
// user is unknown or a switch fails.
bool DropPrivileges(const std::string& user, std::string* error);

}  // namespace qrngd
