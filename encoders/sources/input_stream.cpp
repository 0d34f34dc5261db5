// The buffered input stream over a file or a pipe.
#include "encoders/sources/input_stream.h"

#include "encoders/frontend/platform.h"
#include "encoders/frontend/util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Serves reads and seeks from a sliding window over the descriptor's latest bytes. read copies out
// of the window and calls refill when the position reaches its end; seek first tries the window,
// then uses lseek for a regular file or reads forward on a pipe. Both rely on m_windowEnd being
// the stream offset just past the last buffered byte. windowStart is derived from it and the
// buffer size, so the two must change together.
ssize_t DescriptorIO::read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}

off_t DescriptorIO::lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}

namespace {
std::shared_ptr<DescriptorIO> systemIO() {
    static auto io = std::make_shared<DescriptorIO>();
    return io;
}
} // namespace

// Standard input redirected from a regular file is seekable too, because examine looks at the
// descriptor and not at the name.
SeekableInputStream::SeekableInputStream(const std::string& path)
    : m_path(path), m_fd(path == "-" ? 0 : platform::openDescriptor(path, O_RDONLY)), m_io(systemIO()) {
    examine();
}

SeekableInputStream::SeekableInputStream(int fd, const std::string& name, std::shared_ptr<DescriptorIO> io)
    : m_path(name), m_fd(fd), m_io(std::move(io)) {
    examine();
}

void SeekableInputStream::examine() {
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m_totalSize = st.st_size;
        m_isRegularFile = true;
    }
    m_buffer.reserve(kCapacity);
}

SeekableInputStream::~SeekableInputStream() {
    if (m_fd != 0) ::close(m_fd);
}

void SeekableInputStream::refill() {
    // With full chunks, 16 refills fill the 8 MiB and the 17th drops the first 4 MiB. Until then a
    // pipe can be rewound to 0; a drop leaves more than 3.5 MiB to go back over.
    if (m_buffer.size() + kChunk > kCapacity) {
        // Drop the older half; the window keeps ending at m_windowEnd.
        size_t half = kCapacity / 2;
        std::memmove(m_buffer.data(), m_buffer.data() + half, m_buffer.size() - half);
        m_buffer.resize(m_buffer.size() - half);
    }
    size_t old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    ssize_t n;
    do {
        n = m_io->read(m_fd, m_buffer.data() + old, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_buffer.resize(old + n);
        m_windowEnd += n;
    } else {
        // A failing disk or a broken pipe must not pass for the end of the
        // data: that would finish a truncated output as a good one.
        if (n < 0) m_readError = errno;
        m_atEnd = true;
        m_buffer.resize(old);
    }
}

int64_t SeekableInputStream::read(void* buffer, uint32_t count) {
    auto out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (copied < count) {
        if (!m_atEnd && (m_buffer.empty() || m_position == m_windowEnd)) refill();
        if (m_buffer.empty() || m_position == m_windowEnd) {
            // Bytes copied before the error are handed over first: with 40 of 100 bytes buffered,
            // this call returns 40 and the next one throws.
            if (m_readError && copied == 0) {
                errno = m_readError;
                throwCrtError(m_path);
            }
            break;
        }
        size_t n = std::min<int64_t>(count - copied, m_windowEnd - m_position);
        std::memcpy(out + copied, m_buffer.data() + (m_position - windowStart()), n);
        m_position += n;
        copied += n;
    }
    return copied;
}

int64_t SeekableInputStream::seek(int64_t offset, int whence) {
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = m_position + offset;
        break;
    case SEEK_END:
        if (m_totalSize < 0) return -1;
        target = m_totalSize + offset;
        break;
    default:
        return -1;
    }
    // The window's end counts as inside, and the next read there refills. The descriptor does not
    // move, so m_atEnd and m_readError keep their values.
    if (!m_buffer.empty() && windowStart() <= target && target <= m_windowEnd) {
        m_position = target;
        return target;
    }
    if (m_isRegularFile) {
        m_atEnd = false;
        m_buffer.clear();
        off_t result = m_io->lseek(m_fd, target, SEEK_SET);
        if (result < 0) {
            m_atEnd = true;
            return -1;
        }
        m_readError = 0;
        m_windowEnd = m_position = result;
        return result;
    }
    if (target < windowStart()) return -1;
    // Skipping forward on a pipe reads everything in between, so older bytes may leave the window.
    while (!m_atEnd && m_windowEnd < target)
        refill();
    if (m_atEnd && target > m_windowEnd) return -1;
    m_position = target;
    return target;
}
