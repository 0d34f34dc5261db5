// The system line: the distribution's pretty name and the kernel's names.
#include "platform/system/os_description.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace platform {

std::string describe_os(const std::string& os_release) {
    std::string pretty;
    std::istringstream lines(os_release);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        pretty = line.substr(12);
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') &&
            pretty.back() == pretty.front())
            pretty = pretty.substr(1, pretty.size() - 2);
    }
    utsname names{};
    std::string kernel;
    if (::uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
    if (pretty.empty()) return kernel;
    return kernel.empty() ? pretty : pretty + ", " + kernel;
}

std::string describe_this_os() {
    std::ifstream in("/etc/os-release");
    std::stringstream release;
    release << in.rdbuf();
    return describe_os(release.str());
}

} // namespace platform
