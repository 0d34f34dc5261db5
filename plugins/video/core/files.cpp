// Whole files, profile paths and small text forms.
#include "plugins/video/core/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/host.h"
#include "sdk/service/core_api.h"

namespace util {

namespace {

// Windows error numbers of the errno values the file calls give.
int win32_error_of(int error) {
    switch (error) {
    case ENOENT: return 2;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE: return 4;   // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;   // ERROR_ACCESS_DENIED
    case ENOMEM: return 8;   // ERROR_NOT_ENOUGH_MEMORY
    case EEXIST: return 80;  // ERROR_FILE_EXISTS
    case ENOSPC: return 112; // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return 145; // ERROR_DIR_NOT_EMPTY
    default: return 31;         // ERROR_GEN_FAILURE
    }
}

constexpr const char* kFileUrl = "file://";

std::string drop_file_url(std::string path) {
    if (path.rfind(kFileUrl, 0) == 0) path.erase(0, std::strlen(kFileUrl));
    return path;
}

std::string two_digits(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%02lld", static_cast<long long>(v));
    return text;
}

} // namespace

int32_t StatusFromErrno(int error) {
    return int32_t(0x80070000u | (uint32_t(win32_error_of(error)) & 0xFFFFu));
}

int32_t ReadWholeFile(std::string& out, const std::string& path, uint32_t max_size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return StatusFromErrno(errno);
    struct stat st {};
    int32_t status = 0;
    if (::fstat(fd, &st) != 0) {
        status = StatusFromErrno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        status = StatusFromErrno(EISDIR);
    } else if (uint64_t(st.st_size) > max_size) {
        status = kStatusInvalidUserBuffer;
    } else {
        out.assign(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                status = StatusFromErrno(errno);
                break;
            }
            if (got == 0) {
                status = kStatusInvalidData;
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return status;
}

int32_t WriteWholeFile(const std::string& data, const std::string& path, Disposition disposition) {
    if (data.size() > 0xFFFFFFFFu) return kStatusInvalidUserBuffer;
    int flags = O_WRONLY | O_CLOEXEC;
    switch (disposition) {
    case Disposition::create_new: flags |= O_CREAT | O_EXCL; break;
    case Disposition::create_always: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::open_existing: break;
    case Disposition::open_always: flags |= O_CREAT; break;
    case Disposition::truncate_existing: flags |= O_TRUNC; break;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return StatusFromErrno(errno);
    int32_t status = 0;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            status = StatusFromErrno(errno);
            break;
        }
        if (put == 0) {
            status = kStatusInvalidData;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0 && status == 0) status = StatusFromErrno(errno);
    return status;
}

std::string ProfilePath() {
    return drop_file_url(core_api::get_profile_path());
}

std::string GetProfileSubfolder() {
    const std::string folder = ProfilePath() + "/tam_deridod";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0700) != 0) {
        util::log::Logger(util::log::Severity::error)
            << "failed to create config directory: " << std::strerror(errno);
    }
    return folder;
}

std::string ExpandPathVariables(const std::string& path) {
    static constexpr const char* kProfile = "%profile_dir%";
    static constexpr const char* kBinary = "%binary_dir%";
    static constexpr const char* kComponent = "%component_dir%";
    auto starts = [&path](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    // The folder and the rest meet at one "/"; a stored "\" after the
    // variable (the form other systems write) counts as that separator.
    auto join = [](std::string folder, std::string rest) {
        if (!rest.empty() && rest[0] == '\\') rest[0] = '/';
        if (!folder.empty() && folder.back() == '/' && !rest.empty() && rest[0] == '/') folder.pop_back();
        return folder + rest;
    };
    if (starts(kProfile)) return join(ProfilePath(), path.substr(std::strlen(kProfile)));
    if (starts(kBinary)) return join(deridod_sdk::ModuleFolder(), path.substr(std::strlen(kBinary)));
    if (starts(kComponent)) return join(deridod_sdk::ModuleFolder(), path.substr(std::strlen(kComponent)));
    if (!path.empty() && path[0] != '/') return drop_file_url(ProfilePath() + "/" + path);
    return path;
}

void RemovePath(const std::string& path) {
    if (path.empty()) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    const int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (rc != 0) {
        util::log::Logger(util::log::Severity::debug)
            << "failed to remove " << path << ": " << std::strerror(errno);
    }
}

std::string FormatDuration(int64_t seconds) {
    const int64_t h = seconds / 3600;
    const int64_t m = seconds / 60 - 60 * h;
    const int64_t s = seconds % 60;
    if (h != 0) return two_digits(h) + ":" + two_digits(m) + ":" + two_digits(s);
    return two_digits(m) + ":" + two_digits(s);
}

std::string Version::ToString(const char* beta_separator) const {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (build != 0 || revision != 0) text += "." + std::to_string(build);
    if (revision != 0) text += "." + std::to_string(revision);
    if (beta != 0) {
        text += beta_separator ? beta_separator : " beta ";
        text += std::to_string(beta);
    }
    return text;
}

std::string OsDescription() {
    struct utsname names {};
    std::string text = deridod_sdk::GetOsVersionText();
    if (::uname(&names) != 0) return text;
    const std::string machine = names.machine;
    if (machine == "x86_64") text += " x64";
    else if (machine == "aarch64" || machine == "arm64") text += " arm64";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") text += " x86";
    else text += " " + machine;
    return text;
}

} // namespace util
