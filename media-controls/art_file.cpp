// Picture files of the media controls in the user's private runtime folder.
#include "media-controls/art_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sdk/ui/data_object.h"

namespace KV::UVC {

namespace {

// The folder, made when missing; empty when there is no runtime folder or
// the folder is not a directory of this user alone. Never a shared place
// such as /tmp: other users could read or replace the picture there.
std::string private_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    const std::string folder = std::string(runtime) + "/tamberlyne";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void remove_file(std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
}

} // namespace

art_file::~art_file() {
    clear();
}

std::string art_file::write(const void* data, std::size_t size) {
    const std::string folder = private_folder();
    if (folder.empty()) return {};
    std::string name = folder + "/art-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    // mkostemp creates the file with mode 0600 under a name nobody had.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    name = pattern.data();
    const bool written = write_all(fd, static_cast<const char*>(data), size);
    if (::close(fd) != 0 || !written) {
        ::unlink(name.c_str());
        return {};
    }
    remove_file(m_previous);
    m_previous = std::move(m_current);
    m_current = name;
    return file_uri_from_path(name);
}

void art_file::discard_previous() {
    remove_file(m_previous);
}

void art_file::clear() {
    remove_file(m_previous);
    remove_file(m_current);
}

} // namespace KV::UVC
