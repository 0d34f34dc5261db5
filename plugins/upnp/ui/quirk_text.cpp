// Reading and writing the quirk file for the streaming page.
#include "plugins/upnp/ui/quirk_text.h"

#include "plugins/upnp/output/device_config_file.h"
#include "sdk/filesystem/win32_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tlyn::UPnP {

namespace {

// Larger files are not text a user edits: they count as unreadable.
constexpr std::uintmax_t quirkTextLimit = 128u << 20;

[[noreturn]] void throwErrno(int code) {
    tamberlyne_io::exception_io_from_errno(code);
}

} // namespace

std::string readQuirkText(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > quirkTextLimit)
        return defaultDeviceConfigText();
    std::ifstream in(path, std::ios::binary);
    if (!in) return defaultDeviceConfigText();
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return defaultDeviceConfigText();
    return decodeDeviceConfigText(content.str());
}

void writeQuirkFile(const std::string& path, const std::string& text, const quirkWriter& writer) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno(errno);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throwErrno(code);
    };
    const std::string content = "\xEF\xBB\xBF" + text;
    std::size_t done = 0;
    while (done < content.size()) {
        const long n = writer ? writer(fd, content.data() + done, content.size() - done)
                              : static_cast<long>(::write(fd, content.data() + done, content.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throwErrno(code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throwErrno(code);
    }
}

} // namespace tlyn::UPnP
