/*
 * Serves reads from a block read ahead of the caller, which means two positions must be tracked:
 * the logical one callers see and the wrapped file's, normally further on. While the buffer holds
 * data, the wrapped position equals the logical one plus the unread bytes. Longer seeks change
 * only the logical position, and the next refill moves the wrapped file. Writes, resizes and
 * controls go straight to that file, so they first drop the buffer and bring both positions
 * together.
 */
#include "sdk/filesystem/fileBuffered.h"

#include <algorithm>
#include <cstring>

namespace tamberlyne_io {

namespace {
// Seeks this short go through the buffer: reading ahead is cheaper than a
// seek that throws the buffer away.
constexpr t_filesize short_seek = 4096;
constexpr std::size_t first_read = 4096;
// Skips up to this long are read through the buffer: on a remote stream every
// seek is a new request, far dearer than reading what lies in between.
constexpr t_filesize long_skip = 0x20000;
} // namespace

file_ptr fileBuffered::create(const file_ptr& f, abort_callback& abort, std::size_t max_read_size) {
    if (f->is_in_memory()) return f;
    service_ptr_t<fileBufferedExt> buffered;
    if (f->service_query_t(buffered)) {
        // Reuses the existing buffer instead of stacking a second; the new maximum counts from the
        // next refill.
        buffered->raise_max_read_size(max_read_size);
        return f;
    }
    return static_cast<file*>(
        static_cast<fileBufferedExt*>(new service_impl_t<fileBuffered>(f, abort, max_read_size)));
}

fileBuffered::fileBuffered(const file_ptr& f, abort_callback& abort, std::size_t max_read_size)
    : m_file(f), m_size(f->get_size(abort)), m_can_seek(f->can_seek()),
      m_max_read(std::max(max_read_size, first_read)) {
    // A file that cannot seek is counted from 0 at the moment of wrapping, wherever it stood.
    m_wrapped_position = m_can_seek ? f->get_position(abort) : 0;
    m_position = m_wrapped_position;
}

std::size_t fileBuffered::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    return read_or_skip(static_cast<uint8_t*>(buffer), bytes, abort);
}

std::size_t fileBuffered::read_or_skip(uint8_t* buffer, std::size_t bytes, abort_callback& abort) {
    std::size_t left = bytes;
    for (;;) {
        // Takes what the buffer holds first, so one request can span several refills. A null
        // buffer advances the positions without copying.
        const std::size_t take = std::min(left, m_held - m_offset);
        if (take > 0) {
            if (buffer) {
                std::memcpy(buffer, m_buffer.data() + m_offset, take);
                buffer += take;
            }
            m_offset += take;
            m_position += take;
            left -= take;
        }
        if (left == 0) break;
        throw_exception_aborted(abort);
        drop_buffer();
        // After purely sequential reading the positions already agree and no seek is made; they
        // differ after a seek that left the buffer.
        if (m_wrapped_position != m_position) {
            m_file->seek(m_position, abort);
            m_wrapped_position = m_position;
        }
        // From 0 the size goes 4096, 8192, 16384 and so on up to m_max_read, which the constructor
        // keeps at 4096 or more.
        m_read_size = std::max(std::min(2 * m_read_size, m_max_read), first_read);
        if (m_buffer.size() < m_read_size) m_buffer.resize(m_read_size);
        const std::size_t got = m_file->read(m_buffer.data(), m_read_size, abort);
        // Only an empty read ends the loop; a short one is used and followed by another.
        if (got == 0) break;
        m_held = got;
        m_wrapped_position += got;
    }
    return bytes - left;
}

t_filesize fileBuffered::skip(t_filesize bytes, abort_callback& abort) {
    if (bytes > long_skip && m_can_seek && m_size != filesize_invalid) {
        // Clamped to the cached size, since seek throws beyond it.
        const t_filesize step = m_position >= m_size ? 0 : std::min(bytes, m_size - m_position);
        seek(m_position + step, abort);
        return step;
    }
    t_filesize done = 0;
    while (done < bytes) {
        const auto chunk = static_cast<std::size_t>(std::min<t_filesize>(bytes - done, long_skip));
        const std::size_t got = read_or_skip(nullptr, chunk, abort);
        done += got;
        if (got < chunk) break;
    }
    return done;
}

// Having read 100 bytes out of a 4096-byte block, the wrapped file stands at 4096; without this
// seek a write would land there instead of at 100.
void fileBuffered::sync_wrapped(abort_callback& abort) {
    drop_buffer();
    m_read_size = 0;
    if (m_wrapped_position != m_position) {
        m_file->seek(m_position, abort);
        m_wrapped_position = m_position;
    }
}

void fileBuffered::write(const void* buffer, std::size_t bytes, abort_callback& abort) {
    sync_wrapped(abort);
    m_file->write(buffer, bytes, abort);
    m_position += bytes;
    m_wrapped_position = m_position;
    // Writing past the cached end extends it, so later seeks and skips accept the new range.
    if (m_size != filesize_invalid && m_position > m_size) m_size = m_position;
}

t_filesize fileBuffered::get_size(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_size;
}

t_filesize fileBuffered::get_position(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_position;
}

void fileBuffered::resize(t_filesize size, abort_callback& abort) {
    sync_wrapped(abort);
    m_file->resize(size, abort);
    m_size = size;
    // Asked again because resizing may move the wrapped file's position, for instance when it
    // shrinks below it.
    m_wrapped_position = m_file->get_position(abort);
    m_position = m_wrapped_position;
}

void fileBuffered::seek(t_filesize to, abort_callback& abort) {
    throw_exception_aborted(abort);
    if (!m_can_seek) throw exception_io_object_not_seekable();
    if (m_size != filesize_invalid && to > m_size) throw exception_io_seek_out_of_range();
    // Short forward moves may refill the buffer and so can block, but they keep the read size
    // growing.
    if (to >= m_position && to - m_position <= short_seek) {
        read_or_skip(nullptr, static_cast<std::size_t>(to - m_position), abort);
        return;
    }
    if (to < m_position) {
        const t_filesize back = m_position - to;
        // Moving back stays in memory while the target is still buffered: at offset 4000, going
        // back 3000 just sets the offset to 1000.
        if (back <= m_offset) {
            m_offset -= static_cast<std::size_t>(back);
            m_position = to;
            return;
        }
    } else {
        const t_filesize ahead = to - m_position;
        if (ahead <= m_held - m_offset) {
            m_offset += static_cast<std::size_t>(ahead);
            m_position = to;
            return;
        }
    }
    m_position = to;
    drop_buffer();
    // A far jump ends the sequential run, so reading ahead starts small again.
    m_read_size = 0;
}

t_filetimestamp fileBuffered::get_timestamp(abort_callback& abort) {
    return m_file->get_timestamp(abort);
}

void fileBuffered::reopen(abort_callback& abort) {
    if (m_can_seek) {
        // Goes through seek, so a start that is still buffered costs no access to the wrapped
        // file.
        seek(0, abort);
        return;
    }
    drop_buffer();
    m_read_size = 0;
    m_file->reopen(abort);
    m_position = 0;
    m_wrapped_position = 0;
}

bool fileBuffered::extended_control(const GUID& control, std::size_t, void* arg, std::size_t arg_size,
                                    abort_callback& abort) {
    // The control acts on the wrapped file, so it must find that file at the logical position, and
    // bytes buffered before it are not served afterwards.
    sync_wrapped(abort);
    return file::g_io_control(m_file.get_ptr(), control, arg, arg_size, abort);
}

} // namespace tamberlyne_io
