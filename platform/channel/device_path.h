// Where a device of the Win32 device namespace lives on this system: the directory of the device
// sockets and the socket that a name such as \\.\QRNGDEV stands for. Shared by the platform's
// CreateFileA and by the driver daemon, so both agree on the place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace channel {

// The device directory: QRNG_DEVICE_DIR when set and not empty; else /run/qrng when it exists;
// else $XDG_RUNTIME_DIR/qrng when XDG_RUNTIME_DIR is set; else /tmp/qrng-UID.
std::string DeviceDirectory();

// The device's name in the directory: upper-cased, a trailing ".VXD" removed. Empty when the text
// is not a name of the device namespace (\\.\NAME) or names nothing.
std::optional<std::string> DeviceNameOf(std::string_view win32_name);

// True when the directory is one a client may trust: a directory owned by root or by the real
// user, not writable by group or others.
bool DirectoryIsTrusted(const std::string& dir);

}  // namespace channel
