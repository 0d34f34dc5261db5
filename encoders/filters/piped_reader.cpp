// The piped reader stage.
#include "encoders/filters/piped_reader.h"

#include "encoders/frontend/util.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

PipedReader::PipedReader(std::shared_ptr<ISource> upstream) : FilterBase(std::move(upstream)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throwCrtError("pipe2");
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    // Best effort: an unprivileged process may be held below the size asked.
    ::fcntl(m_writeEnd, F_SETPIPE_SZ, int(m_upstream->getSampleFormat().mBytesPerFrame * 16384));
}

PipedReader::~PipedReader() {
    closeReadEnd();
    if (m_worker.joinable()) m_worker.join();
    if (m_writeEnd >= 0) ::close(m_writeEnd);
}

void PipedReader::closeReadEnd() {
    if (m_readEnd >= 0) ::close(m_readEnd);
    m_readEnd = -1;
}

void PipedReader::start() {
    m_worker = std::thread([this] { fill(); });
}

void PipedReader::fill() {
    // A write after the reader has gone fails with EPIPE; the signal that
    // comes with it stays blocked on this thread whatever the process does.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const size_t bytesPerFrame = m_upstream->getSampleFormat().mBytesPerFrame;
    std::vector<uint8_t> buffer(bytesPerFrame * 4096);
    try {
        bool open = true;
        while (open) {
            const size_t frames = m_upstream->readSamples(buffer.data(), 4096);
            if (frames == 0) break;
            const uint8_t* data = buffer.data();
            for (size_t left = frames * bytesPerFrame; left > 0;) {
                const ssize_t n = ::write(m_writeEnd, data, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    open = false;
                    break;
                }
                data += n;
                left -= size_t(n);
            }
        }
    } catch (...) {
        m_error = std::current_exception();
    }
    ::close(m_writeEnd);
    m_writeEnd = -1;
}

size_t PipedReader::readSamples(void* buffer, size_t count) {
    if (count == 0) return 0; // an empty read is not the end of the pipe
    const size_t bytesPerFrame = getSampleFormat().mBytesPerFrame;
    size_t got = 0;
    if (m_readEnd >= 0) {
        auto* data = static_cast<uint8_t*>(buffer);
        const size_t wanted = count * bytesPerFrame;
        while (got < wanted) {
            const ssize_t n = ::read(m_readEnd, data + got, wanted - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwCrtError("PipedReader: read from the pipe");
            if (n == 0) break;
            got += size_t(n);
        }
        if (got == 0) {
            closeReadEnd();
            // The worker has closed its end: it is done, and after the join
            // its error (if any) is safe to read.
            if (m_worker.joinable()) m_worker.join();
            if (m_error) std::rethrow_exception(m_error);
        }
    }
    const size_t frames = got / bytesPerFrame;
    m_position += frames;
    return frames;
}
