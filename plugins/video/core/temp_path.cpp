// Temporary files: exclusive creation under drawn names, and their removal.
#include "plugins/video/core/temp_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "plugins/video/core/files.h"

namespace util {

std::string TempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

int CreateTempFile(const std::string& prefix, const std::string& extension, std::mt19937& generator,
                   std::string& path, int max_attempts) {
    const std::string folder = TempFolder();
    for (int attempt = 1;; ++attempt) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(generator()));
        std::string candidate = folder + "/" + prefix + digits;
        if (!extension.empty()) candidate += "." + extension;
        // O_EXCL fails on any existing name, a symbolic link included, and
        // never follows one.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST || (max_attempts > 0 && attempt >= max_attempts))
            throw std::system_error(errno, std::generic_category(), "cannot create " + candidate);
    }
}

std::string MakeTempPath(const std::string& prefix, const std::string& extension, std::mt19937& generator,
                         int max_attempts) {
    std::string path;
    ::close(CreateTempFile(prefix, extension, generator, path, max_attempts));
    return path;
}

std::string MakeTempPath(const std::string& prefix, const std::string& extension) {
    std::random_device device;
    std::mt19937 generator(device());
    return MakeTempPath(prefix, extension, generator);
}

void RemoveTempPath(std::string& path) noexcept {
    try {
        RemovePath(path);
    } catch (const std::exception&) {
        // RemovePath only logs; a failing log leaves nothing more to do.
    }
    path.clear();
}

} // namespace util
