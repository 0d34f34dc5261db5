/*
 * Writes new content to a temporary file in the target's own folder and renames it into place,
 * which keeps the rename on one file system; also reads the process's creation mask from /proc.
 */
#include "platform/system/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

mode_t creation_mask() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) != 0) continue;
            char* end = nullptr;
            // The digits are octal: "0022" gives 18, which is 022. A line without digits, or a
            // value beyond 0777, leaves the default.
            const unsigned long value = std::strtoul(line + 6, &end, 8);
            if (end != line + 6 && value <= 0777) mask = static_cast<mode_t>(value);
            break;
        }
        std::fclose(status);
    }
    return mask;
}

int write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A short write goes on where it stopped: if 6 of 10 bytes were taken, the next write
        // offers the last 4.
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int replace_file_contents(const std::string& target, const std::string& bytes, mode_t mode, bool sync) {
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return errno;
    // mkstemp creates the file with mode 0600, so the wanted bits are set here; fchmod ignores the
    // creation mask.
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (!error) error = write_all(fd, bytes.data(), bytes.size());
    if (!error && sync && ::fsync(fd) != 0) error = errno;
    // Closed before the rename, since close can still report a failed write.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) ::unlink(temporary.c_str());
    return error;
}

} // namespace platform
