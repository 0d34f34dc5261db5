// nginx on a free port of 127.0.0.1 serving a temporary folder, for the
// HTTP benchmarks; the proxy variables are cleared so the clients go
// straight to it. Ready (it accepts connections) when the constructor
// returns; stopped and its folder removed with the object. Header only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// Launches a private nginx process and ties its life to one object. The constructor lays out the
// folder, lets the caller fill it, picks a port with freeLoopbackPort, writes the configuration
// and spawns the server, then polls with loopbackAccepts. The port chosen there goes into the
// configuration and into url, so both name the same server.
extern char** environ;

namespace bench {

// The address is zeroed, so bind asks for port 0 and the kernel picks an unused one; getsockname
// reads it back. The socket is closed so that nginx can bind the number itself.
inline unsigned freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A refused connection gives false, so this can be called repeatedly while the server is still
// starting.
inline bool loopbackAccepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class LoopbackNginx {
public:
    // fill writes the files to serve into the root folder it is given.
    explicit LoopbackNginx(const std::function<void(const std::string& root)>& fill) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        ::setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
        // An array, not a pointer to a literal, because mkdtemp overwrites the X characters in
        // place.
        char pattern[] = "/tmp/tam-http-bench-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        // mkdtemp makes the folder with mode 0700. Under root the workers run as nobody and could
        // not reach the served files without this.
        std::filesystem::permissions(m_folder, std::filesystem::perms(0755));
        std::filesystem::create_directories(m_folder + "/root");
        std::filesystem::create_directories(m_folder + "/logs");
        fill(m_folder + "/root");
        m_port = freeLoopbackPort();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before nginx reads it.
        std::ofstream(m_folder + "/nginx.conf")
            << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "pid " << m_folder
            << "/nginx.pid;\nerror_log " << m_folder
            << "/logs/error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " << m_folder
            << "/body;\n proxy_temp_path " << m_folder << "/proxy;\n fastcgi_temp_path " << m_folder
            << "/fastcgi;\n uwsgi_temp_path " << m_folder << "/uwsgi;\n scgi_temp_path " << m_folder
            << "/scgi;\n keepalive_requests 100000;\n sendfile on;\n server {\n  listen 127.0.0.1:" << m_port
            << ";\n  root " << m_folder << "/root;\n }\n}\n";
        const std::string config = m_folder + "/nginx.conf";
        // "daemon off;" keeps nginx in the foreground, so the spawned pid stays that of the master
        // process the destructor signals and waits for.
        const char* arguments[] = {"nginx",        "-p", m_folder.c_str(), "-c",
                                   config.c_str(), "-g", "daemon off;",    nullptr};
        ::posix_spawnp(&m_pid, "nginx", nullptr, nullptr, const_cast<char**>(arguments), environ);
        // At most 200 tries 50 ms apart, about ten seconds of sleeping.
        for (int i = 0; i < 200 && !loopbackAccepts(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LoopbackNginx() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Comes after waitpid, when the master has exited and no longer uses its pid file and
        // logs.
        std::filesystem::remove_all(m_folder);
    }
    // A copy would stop the same process and remove the same folder a second time.
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::string m_folder;
    unsigned m_port = 0;
    // Stays -1 until a spawn stores a pid. The destructor acts on positive values only, since kill
    // with -1 would signal every process the user may signal.
    pid_t m_pid = -1;
};

} // namespace bench
