// The byte stream under every reader that parses bytes itself. It reads a file
// or a pipe through a large read-ahead window, so the input factory can let
// each reader look at the first bytes of a pipe and then rewind. One stream is
// shared (by shared_ptr) between the factory, the accepting reader and any tag
// reader of the same file; it is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class IInputStream {
public:
    virtual ~IInputStream() = default;
    // True when arbitrary positioning is possible (regular files only).
    virtual bool seekable() = 0;
    // Copies up to count bytes; fewer only at the end of the stream, 0 at the end.
    virtual int64_t read(void* buffer, uint32_t count) = 0;
    // whence is SEEK_SET, SEEK_CUR or SEEK_END. Returns the new position, or -1
    // when the position cannot be reached; never throws.
    virtual int64_t seek(int64_t offset, int whence) = 0;
    virtual int64_t tell() = 0;
    // Size in bytes, -1 when unknown (a pipe).
    virtual int64_t size() = 0;
};

// The system calls under SeekableInputStream, replaceable so that a failing
// device can be shown.
class DescriptorIO {
public:
    virtual ~DescriptorIO() = default;
    virtual ssize_t read(int fd, void* buffer, size_t count);
    virtual off_t lseek(int fd, off_t offset, int whence);
};

class SeekableInputStream : public IInputStream {
public:
    // "-" reads standard input; any other path is opened read-only with a
    // shared lock. Throws std::runtime_error "<path>: <strerror>".
    explicit SeekableInputStream(const std::string& path);
    // Takes ownership of fd (descriptor 0 is never closed); name is used in
    // error texts.
    SeekableInputStream(int fd, const std::string& name, std::shared_ptr<DescriptorIO> io);
    ~SeekableInputStream() override;
    SeekableInputStream(const SeekableInputStream&) = delete;
    SeekableInputStream& operator=(const SeekableInputStream&) = delete;

    bool seekable() override { return m_isRegularFile; }
    // A read error of the descriptor is thrown ("<path>: <strerror>") by the
    // read that needs data past what was buffered before the error.
    int64_t read(void* buffer, uint32_t count) override;
    int64_t seek(int64_t offset, int whence) override;
    int64_t tell() override { return m_position; }
    int64_t size() override { return m_totalSize; }

    static constexpr size_t kCapacity = 8 * 1024 * 1024;
    static constexpr size_t kChunk = 512 * 1024;

private:
    void examine();
    void refill();
    int64_t windowStart() const { return m_windowEnd - static_cast<int64_t>(m_buffer.size()); }

    std::string m_path;
    int m_fd;
    std::shared_ptr<DescriptorIO> m_io;
    int64_t m_position = 0;
    int64_t m_windowEnd = 0;
    bool m_atEnd = false;
    int m_readError = 0; // errno of a failed read, kept until it is reported
    int64_t m_totalSize = -1;
    bool m_isRegularFile = false;
    std::vector<uint8_t> m_buffer;
};
