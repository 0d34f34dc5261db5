// A console program's standard input and output as byte streams, for programs
// that talk to the process that started them through those two descriptors.
// One thread uses a stream at a time.
#pragma once

#include "foundation/kv/stream.h"

namespace KV {

// Reads a descriptor (standard input unless told otherwise) straight from the
// system: every call is one read of at most maxPiece bytes, so put a
// streamInCache in front for small reads. Blocks until bytes come or the
// writer closes its end. A failed read throws by its error number
// (throwErrno); the thread's abort object is tested before each read.
class streamStdIn : public streamIn {
public:
    explicit streamStdIn(int fd = 0) : fd_(fd) {}
    // One read; 0 only at the end of the input.
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override { return readSome(buffer, n); }

    static constexpr std::size_t maxPiece = 0x1000000;

private:
    int fd_;
};

// Writes a descriptor (standard output unless told otherwise). write loops
// until every byte is out, in pieces of at most maxPiece bytes; a write the
// system reports as zero bytes throws file_access_error, a failed one throws
// by its error number. A reader that closed its end gives EPIPE, so the
// program must ignore SIGPIPE. Blocks while the reader does not read.
class streamStdOut : public streamOut {
public:
    explicit streamStdOut(int fd = 1) : fd_(fd) {}
    void write(const void* buffer, std::size_t n) override;

    static constexpr std::size_t maxPiece = 0x1000000;

private:
    int fd_;
};

} // namespace KV
