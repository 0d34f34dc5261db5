/*
 * Serves a Unix stream socket from a background thread and logs what arrives. The constructor
 * makes the socket ready and starts the thread, which accepts one connection at a time and answers
 * its requests until the peer closes. The log is shared with the test's thread under a mutex, and
 * a pipe wakes the server when the object is destroyed.
 */
#include "shell-extension/tests/support/fake_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "player/core/startup/instance_socket.h"
#include "shell-extension/shellop_payload.h"

namespace shell_ext_test {

fake_instance::fake_instance(std::string socket, std::string program)
    : m_socket(std::move(socket)), m_program_question(tlyn_shell_ext::utf16le_bytes(program)) {
    sockaddr_un address;
    if (!tlyn_core::instance_socket_address(address, m_socket))
        throw std::runtime_error("socket path too long");
    m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Listening and the pipe are both ready before the thread starts, so a client can connect as
    // soon as the constructor has returned.
    if (m_listen_fd < 0 ||
        ::bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listen_fd, 8) != 0 || ::pipe2(m_stop_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + m_socket);
    m_thread = std::thread([this] { serve(); });
}

fake_instance::~fake_instance() {
    const char stop = 1;
    if (::write(m_stop_pipe[1], &stop, 1) != 1) std::abort();
    // The stop byte is noticed only between connections, so the join also waits for a peer that is
    // still connected.
    m_thread.join();
    ::close(m_listen_fd);
    ::close(m_stop_pipe[0]);
    ::close(m_stop_pipe[1]);
    ::unlink(m_socket.c_str());
}

std::vector<recorded_request> fake_instance::requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

std::vector<recorded_request> fake_instance::requests_of(uint32_t code) const {
    std::vector<recorded_request> out;
    // Works on the copy that requests() returns; the lock is not held during the loop.
    for (const recorded_request& r : requests())
        if (r.kind == tlyn_core::instance_request_copydata && r.code == code) out.push_back(r);
    return out;
}

void fake_instance::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Stopping goes before accepting, so waiting clients cannot delay the end.
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve_connection(fd);
    }
}

// One connection at a time: the sender asks, then sends, on one connection
// and closes it.
void fake_instance::serve_connection(int fd) {
    for (;;) {
        // Kind, code and payload length, in the machine's own byte order.
        uint32_t header[3];
        if (!tlyn_core::instance_read_all(fd, header, sizeof(header))) break;
        std::string payload(header[2], '\0');
        if (header[2] != 0 && !tlyn_core::instance_read_all(fd, payload.data(), payload.size())) break;
        uint32_t answer = 1;
        if (header[0] == tlyn_core::instance_request_copydata && header[1] == tlyn_core::copydata_is_program)
            answer = payload == m_program_question ? 1 : 0;
        {
            // Logged before the answer goes out, so a sender that has its answer can rely on the
            // request being in the log.
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back({header[0], header[1], payload});
        }
        if (!tlyn_core::instance_write_all(fd, &answer, sizeof(answer))) break;
    }
    ::close(fd);
}

} // namespace shell_ext_test
