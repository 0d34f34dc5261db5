// Helpers of the reader and sink tests: a scratch folder, byte files, little-
// endian fields, a pipe fed by a thread, and the text of a refusal.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "encoders/frontend/tests/support/error_of.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "encoders-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline uint64_t le64(const std::vector<uint8_t>& b, size_t at) {
    return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32;
}

inline std::string chunkId(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}


// A pipe whose write end a thread fills with data and then closes; stream()
// reads the other end.
class FedPipe {
public:
    explicit FedPipe(std::vector<uint8_t> data) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        m_readEnd = fds[0];
        m_writer = std::thread([fd = fds[1], data = std::move(data)] {
            // A reader that stops early closes its end: the write then fails
            // with EPIPE instead of ending the test program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            size_t done = 0;
            while (done < data.size()) {
                ssize_t n = write(fd, data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            close(fd);
        });
    }
    ~FedPipe() { m_writer.join(); }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;
    // The read end, for a stream to take over.
    int readEnd() const { return m_readEnd; }
    // A stream that owns the read end; call once.
    std::shared_ptr<IInputStream> stream() {
        return std::make_shared<SeekableInputStream>(m_readEnd, "<pipe>", std::make_shared<DescriptorIO>());
    }

private:
    int m_readEnd = -1;
    std::thread m_writer;
};

// Runs a shell command in dir with its output discarded; a failing command
// fails the test.
inline void runIn(const ScratchFolder& dir, const std::string& command) {
    std::string line = "cd '" + dir.file("") + "' && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

inline std::shared_ptr<IInputStream> fileStream(const std::string& path) {
    return std::make_shared<SeekableInputStream>(path);
}

// Every frame a source delivers from where it stands, as bytes.
inline std::vector<uint8_t> readAllBytes(ISource& source, size_t step = 4096) {
    const uint32_t frameBytes = source.getSampleFormat().mBytesPerFrame;
    std::vector<uint8_t> all, buffer(step * frameBytes);
    while (size_t n = source.readSamples(buffer.data(), step))
        all.insert(all.end(), buffer.begin(), buffer.begin() + long(n * frameBytes));
    return all;
}

// Reads a source to its end in requests of step frames; returns the frames.
inline size_t countFrames(ISource* source, size_t step) {
    std::vector<uint8_t> buffer(step * source->getSampleFormat().mBytesPerFrame);
    size_t total = 0;
    while (size_t n = source->readSamples(buffer.data(), step))
        total += n;
    return total;
}
