// A stand-in for a running player's instance socket: it listens under an
// instance name in a folder of the test, writes down every request, answers
// the program-file question (code 4) with 1 only for the exact UTF-16LE
// path of the program it pretends to be, and every other request with 1.
// It serves on a thread of its own until it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shell_ext_test {

struct recorded_request {
    uint32_t kind;
    uint32_t code;
    std::string payload;
};

class fake_instance {
public:
    // socket: the full path to listen on; program: the path it answers to.
    fake_instance(std::string socket, std::string program);
    ~fake_instance();
    fake_instance(const fake_instance&) = delete;
    fake_instance& operator=(const fake_instance&) = delete;

    std::vector<recorded_request> requests() const;
    // The requests of that data code.
    std::vector<recorded_request> requests_of(uint32_t code) const;

private:
    void serve();
    void serve_connection(int fd);

    std::string m_socket;
    std::string m_program_question;
    int m_listen_fd = -1;
    int m_stop_pipe[2] = {-1, -1};
    std::thread m_thread;
    // Guards m_requests, written by the serving thread and read by the test.
    mutable std::mutex m_lock;
    std::vector<recorded_request> m_requests;
};

} // namespace shell_ext_test
