// The running system in one line, as the crash log and the UI library's
// system description give it.
#pragma once

#include <string>

namespace platform {

// "PRETTY_NAME, sysname release machine" from the text of /etc/os-release
// and uname; either part alone when the other is missing.
std::string describe_os(const std::string& os_release);
// describe_os of this machine's /etc/os-release.
std::string describe_this_os();

} // namespace platform
