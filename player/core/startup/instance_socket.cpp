#include "player/core/startup/instance_socket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/core/startup/app_exceptions.h"

namespace tlyn_core {

namespace {

constexpr char name_prefix[] = "TAMBERLYNE_";

// The value of an environment variable that holds an absolute path; empty
// when it is unset or relative.
std::string absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? value : "";
}

// Anyone who can enter the folder could stand in for the instance or reach
// it: only a folder (not a link to one) of this user, closed to others, will
// do.
bool is_private_folder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// $XDG_CACHE_HOME, else .cache in the home folder ($HOME, else the one the
// user database names).
std::string cache_folder() {
    std::string folder = absolute_variable("XDG_CACHE_HOME");
    if (!folder.empty()) return folder;
    std::string home = absolute_variable("HOME");
    if (home.empty()) {
        const passwd* user = ::getpwuid(::getuid());
        if (user == nullptr || user->pw_dir == nullptr || *user->pw_dir != '/')
            throw exception_osfailure("Cannot find the home folder for the instance socket");
        home = user->pw_dir;
    }
    return home + "/.cache";
}

// Makes path and the folders above it that are missing, each with mode 0700.
void make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw exception_osfailure("Cannot create the folder of the instance socket: " + part);
        if (at == std::string::npos) return;
    }
}

} // namespace

std::string instance_name(uint32_t hash) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s%08X", name_prefix, hash);
    return text;
}

bool is_instance_name(const std::string& name) {
    constexpr std::size_t prefix = sizeof(name_prefix) - 1;
    if (name.size() != prefix + 8 || name.compare(0, prefix, name_prefix) != 0) return false;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string instance_socket_folder() {
    const std::string runtime = absolute_variable("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        if (!is_private_folder(runtime))
            throw exception_osfailure("The folder of the instance socket is not private to this user: " +
                                      runtime);
        return runtime;
    }
    const std::string uid = std::to_string(::getuid());
    std::string temporary = absolute_variable("TMPDIR");
    if (temporary.empty()) temporary = "/tmp";
    const std::string shared = temporary + "/tamberlyne-" + uid;
    ::mkdir(shared.c_str(), 0700);
    if (is_private_folder(shared)) return shared;

    // Anyone may make the name in the shared temporary folder first, a
    // folder there may be open to others, or the temporary folder may take
    // no new folder: the sockets then go to a folder under the user's own
    // cache folder.
    const std::string folder = cache_folder() + "/tamberlyne-" + uid;
    make_folders(folder);
    if (!is_private_folder(folder))
        throw exception_osfailure("The folder of the instance socket is not private to this user: " + folder);
    std::fprintf(stderr, "%s is not a private folder of this user; the instance socket is in %s\n",
                 shared.c_str(), folder.c_str());
    return folder;
}

bool instance_socket_address(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int instance_connect(const std::string& path) {
    sockaddr_un address;
    if (!instance_socket_address(address, path)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool instance_write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On a non-blocking socket a full buffer means a peer that does
            // not read, which gets nothing.
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool instance_read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool instance_request(int fd, uint32_t kind, uint32_t code, const std::string& payload, uint32_t& answer) {
    const uint32_t header[3] = {kind, code, static_cast<uint32_t>(payload.size())};
    if (!instance_write_all(fd, header, sizeof(header))) return false;
    if (!payload.empty() && !instance_write_all(fd, payload.data(), payload.size())) return false;
    return instance_read_all(fd, &answer, sizeof(answer));
}

} // namespace tlyn_core
