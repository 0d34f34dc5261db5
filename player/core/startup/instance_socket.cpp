#include "player/core/startup/instance_socket.h"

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
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        folder = runtime;
    } else {
        folder = "/tmp/tamberlyne-" + std::to_string(::getuid());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw exception_osfailure("Cannot create the folder of the instance socket: " + folder);
    }
    // Anyone who can enter the folder could stand in for the instance or
    // reach it: only a folder of our own, closed to others, will do.
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw exception_osfailure("The folder of the instance socket is not private to this user: " + folder);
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
