// The buffered input stream over real pipes and files, and over a failing
// descriptor.
#include "encoders/sources/input_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives SeekableInputStream through three kinds of source: a pipe that a thread fills, a scratch
// file, and a device object that fails on demand. The pipe tests hold it to a window of past
// bytes: seeks inside it work, seeks outside it return -1 and keep the position. The file tests
// allow a seek to anywhere from 0 to the end. Read failures have to surface as exceptions that
// name the source and the cause, not as an early end of the data.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> data(size);
    // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes and hide
    // data that is off by a multiple of 256.
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 7 + i / 251);
    return data;
}

// A pipe fed by a writer thread; the stream owns the read end.
class FedPipe {
public:
    explicit FedPipe(std::vector<uint8_t> data) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        readEnd = fds[0];
        // A pipe holds only a limited amount, so writing all the data here in the constructor
        // could block before a test gets to read.
        m_writer = std::thread([fd = fds[1], data = std::move(data)] {
            size_t done = 0;
            while (done < data.size()) {
                ssize_t n = write(fd, data.data() + done, data.size() - done);
                if (n <= 0) break;
                done += n;
            }
            // The reader sees the end of the data only when the write end is closed.
            close(fd);
        });
    }
    // A thread has to be joined before it is destroyed. The writer finishes once the pipe has
    // taken its last byte, so a test has to read enough for that.
    ~FedPipe() { m_writer.join(); }
    int readEnd;

private:
    std::thread m_writer;
};

std::shared_ptr<DescriptorIO> systemIO() {
    return std::make_shared<DescriptorIO>();
}

TEST(InputStreamPipe, EmptyPipeReadsNothingAndSeeksOnlyToZero) {
    FedPipe pipe({});
    SeekableInputStream s(pipe.readEnd, "<pipe>", systemIO());
    char buffer[4];
    EXPECT_EQ(s.read(buffer, 4), 0);
    EXPECT_EQ(s.seek(0, SEEK_SET), 0);
    EXPECT_EQ(s.seek(1, SEEK_SET), -1);
    EXPECT_FALSE(s.seekable());
    EXPECT_EQ(s.size(), -1);
    EXPECT_EQ(s.seek(0, SEEK_END), -1);
}

TEST(InputStreamPipe, RewindsInsideTheWindow) {
    auto data = pattern(300000);
    FedPipe pipe(data);
    SeekableInputStream s(pipe.readEnd, "<pipe>", systemIO());
    std::vector<uint8_t> first(100), again(100);
    ASSERT_EQ(s.read(first.data(), 100), 100);
    EXPECT_EQ(s.seek(0, SEEK_SET), 0);
    ASSERT_EQ(s.read(again.data(), 100), 100);
    EXPECT_EQ(first, again);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
    // Forward seeks read ahead and keep the data.
    EXPECT_EQ(s.seek(250000, SEEK_SET), 250000);
    uint8_t byte;
    ASSERT_EQ(s.read(&byte, 1), 1);
    EXPECT_EQ(byte, data[250000]);
    EXPECT_EQ(s.tell(), 250001);
    // Past the end of the data: refused, position kept.
    EXPECT_EQ(s.seek(1000000, SEEK_CUR), -1);
    EXPECT_EQ(s.tell(), 250001);
    // The end itself is a valid position; only seeks beyond it are refused.
    EXPECT_EQ(s.seek(300000, SEEK_SET), 300000);
}

TEST(InputStreamPipe, BeginningIsGoneAfterTheWindowMoved) {
    // 4096 bytes more than 8 MiB, so that the window has to let go of the first bytes.
    auto data = pattern(8 * 1024 * 1024 + 4096);
    FedPipe pipe(data);
    SeekableInputStream s(pipe.readEnd, "<pipe>", systemIO());
    std::vector<uint8_t> all(data.size());
    size_t done = 0;
    while (done < all.size()) {
        int64_t n = s.read(all.data() + done, uint32_t(std::min<size_t>(1 << 20, all.size() - done)));
        ASSERT_GT(n, 0);
        done += n;
    }
    EXPECT_EQ(all, data);
    EXPECT_EQ(s.seek(0, SEEK_SET), -1);
    // The most recent bytes are still inside the window.
    EXPECT_EQ(s.seek(-1000, SEEK_END), -1);
    EXPECT_EQ(s.seek(-1000, SEEK_CUR), int64_t(data.size()) - 1000);
}

class InputStreamFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tam-enc-stream-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
        data = pattern(1500000);
        // The temporary stream is flushed and closed at the end of this statement, so the tests
        // find the whole file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void TearDown() override { fs::remove(path); }
    std::string path;
    std::vector<uint8_t> data;
};

TEST_F(InputStreamFile, KnowsItsSizeAndSeeksAnywhere) {
    SeekableInputStream s(path);
    EXPECT_TRUE(s.seekable());
    EXPECT_EQ(s.size(), 1500000);
    EXPECT_EQ(s.seek(0, SEEK_END), 1500000);
    EXPECT_EQ(s.seek(-10, SEEK_END), 1499990);
    uint8_t tail[20];
    EXPECT_EQ(s.read(tail, 20), 10);
    EXPECT_TRUE(std::equal(tail, tail + 10, data.end() - 10));
    EXPECT_EQ(s.seek(1000, SEEK_SET), 1000);
    uint8_t b;
    ASSERT_EQ(s.read(&b, 1), 1);
    EXPECT_EQ(b, data[1000]);
    EXPECT_EQ(s.seek(-1, SEEK_SET), -1);
}

TEST_F(InputStreamFile, MissingFileNamesPathAndCause) {
    try {
        SeekableInputStream s(path + ".none");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ".none: No such file or directory");
    }
}

TEST_F(InputStreamFile, StandardInputIsDashAndStaysOpen) {
    // Keeps the real standard input, to be put back below.
    int saved = dup(0);
    int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    {
        SeekableInputStream s("-");
        EXPECT_EQ(s.size(), 1500000);
    }
    // F_GETFD fails on a closed descriptor; the stream is destroyed by now and must have left 0
    // open.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    dup2(saved, 0);
    close(saved);
}

// A device that hands out some data and then fails.
class FailingIO : public DescriptorIO {
public:
    explicit FailingIO(int error) : m_error(error) {}
    ssize_t read(int, void* buffer, size_t count) override {
        // The first call gives at most 1000 bytes; later ones use up m_interruptions with EINTR
        // and then fail with m_error each time.
        if (m_calls++ == 0) {
            size_t n = std::min<size_t>(count, 1000);
            std::memset(buffer, 'x', n);
            return ssize_t(n);
        }
        if (m_interruptions > 0) {
            --m_interruptions;
            errno = EINTR;
            return -1;
        }
        errno = m_error;
        return -1;
    }
    int m_interruptions = 0;

private:
    int m_error;
    int m_calls = 0;
};

TEST(InputStreamErrors, ReadErrorIsThrownNotTakenForTheEnd) {
    // FailingIO ignores the descriptor it is given, so this pipe only provides a valid one to hand
    // over.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    SeekableInputStream s(fds[0], "/music/bad.wav", std::make_shared<FailingIO>(EIO));
    std::vector<uint8_t> buffer(4000);
    // The bytes read before the failure are delivered first.
    EXPECT_EQ(s.read(buffer.data(), 4000), 1000);
    try {
        s.read(buffer.data(), 4000);
        FAIL() << "a failing read looked like the end of the data";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "/music/bad.wav: Input/output error");
    }
    // Still inside the window, the data that was read stays readable.
    EXPECT_EQ(s.seek(0, SEEK_SET), 0);
    EXPECT_EQ(s.read(buffer.data(), 10), 10);
}

TEST(InputStreamErrors, InterruptedReadsAreRetried) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    auto io = std::make_shared<FailingIO>(EIO);
    io->m_interruptions = 3;
    SeekableInputStream s(fds[0], "<pipe>", io);
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(s.read(buffer.data(), 1000), 1000);
    // The interruptions are retried; only the real failure is reported.
    try {
        s.read(buffer.data(), 1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "<pipe>: Input/output error");
    }
    // All three were met on the way to the real error, so the retry was in fact exercised.
    EXPECT_EQ(io->m_interruptions, 0);
}

} // namespace
