// A FIFO for tests that a path is never opened: it counts the opens of its
// reading end. Its writer thread waits in open() for a reader, counts it and
// lets go; the destructor opens a reader of its own, not counted, to end
// the wait.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace video_test {

class ReaderCountingFifo {
public:
    explicit ReaderCountingFifo(std::string path) : m_path(std::move(path)) {
        if (::mkfifo(m_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                const bool stopping = m_stop.load();
                ::close(fd);
                if (stopping) return;
                ++m_readers;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~ReaderCountingFifo() {
        m_stop = true;
        const int own = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (own >= 0) ::close(own);
        ::unlink(m_path.c_str());
    }
    int readers() const { return m_readers.load(); }

private:
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_readers{0};
    std::thread m_thread;
};

} // namespace video_test
