/*
 * Runs the standard-stream classes over pipes in place of the process's own descriptors, covering
 * line reading, end of input and failing reads and writes.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/std_stream.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Owns both ends. A closed end is set to -1, so the destructor cannot close the number again after
// it has been given to another file.
struct pipeEnds {
    pipeEnds() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~pipeEnds() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(KvStdStreams, LinesThroughACacheThenTheEnd) {
    pipeEnds p;
    KV::streamStdOut out(p.fds[1]);
    const std::string text = "first\r\nsecond\n";
    out.write(text.data(), text.size());
    // A pipe reports its end only when no writer is left; otherwise the reads below would block.
    p.closeWrite();

    KV::streamStdIn in(p.fds[0]);
    KV::streamInCache cached(in, 16 * 1024);
    EXPECT_EQ(KV::readLine(cached, 100), "first");
    EXPECT_EQ(KV::readLine(cached, 100), "second");
    char byte;
    EXPECT_EQ(in.readSome(&byte, 1), 0u);
    EXPECT_THROW(KV::readLine(cached, 100), KV::invalid_input);
}

TEST(KvStdStreams, WriteToAClosedReaderThrows) {
    // The default action of SIGPIPE would end the test program. Ignored, it lets the write fail
    // with an error; the setting lasts beyond this test.
    std::signal(SIGPIPE, SIG_IGN);
    pipeEnds p;
    p.closeRead();
    KV::streamStdOut out(p.fds[1]);
    EXPECT_THROW(out.write("x", 1), KV::file_access_error);
}

TEST(KvStdStreams, ReadOfABadDescriptorThrows) {
    pipeEnds p;
    // The write end is open but cannot be read, so the read fails.
    KV::streamStdIn in(p.fds[1]);
    char byte;
    EXPECT_THROW(in.readSome(&byte, 1), KV::file_access_error);
}

} // namespace
