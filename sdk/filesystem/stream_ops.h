// Short stream and path operations many subsystems share: length-prefixed
// strings, a reader over a memory block, seeking relative to an origin,
// copying between streams, and path clean-up.
//
// Stream operations may block and take an abort token (exception_aborted);
// they are used by one thread at a time per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// Writes a 32-bit little-endian byte count, then the UTF-8 bytes without a
// terminator. A text of 2^32 bytes or more throws zcl::exception_overflow
// before anything is written.
void stream_write_string(stream_writer& writer, std::string_view text, abort_callback& abort);
// Reads the count, then exactly that many bytes into out; a short stream
// throws exception_io_data_truncation.
void stream_read_string(stream_reader& reader, zcl::string_base& out, abort_callback& abort);

// Reads through a memory block the caller keeps alive.
struct memblock_reader {
    const void* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};
// Checks the token, then copies size bytes and advances; when fewer remain,
// throws exception_io_data_truncation without reading.
void memblock_reader_read(memblock_reader& reader, void* buffer, std::size_t size, abort_callback& abort);

// A stream over a memory block the caller keeps alive: each read checks the
// token, then copies what is left up to the size asked for (0 at the end).
class memory_stream_reader final : public stream_reader {
public:
    memory_stream_reader(const void* data, std::size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    explicit memory_stream_reader(std::string_view bytes) : memory_stream_reader(bytes.data(), bytes.size()) {}
    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    std::size_t remaining() const { return m_size - m_position; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// Seeks to offset from origin 0 (the start), 1 (the position) or 2 (the end);
// any other origin throws exception_io_data.
void file_seek_ex(file* f, t_sfilesize offset, int origin, abort_callback& abort);

// Copies up to count bytes, stopping early at the end of the reader, and
// returns how many were copied. One buffer of min(count, 8 MiB) bytes; when
// that cannot be had the size is halved while above 255 bytes.
t_filesize stream_transfer(stream_reader& reader, stream_writer& writer, t_filesize count,
                           abort_callback& abort);

// Drops "." segments and each ".." with the segment before it. A scheme
// prefix up to the first "://" is kept as it is; the rest is split at '/' and
// '\' and joined with '/'.
zcl::stringLite path_collapse_dots(const char* path);

// The mount point holding the path, with a trailing '/'. A path without a
// local form throws zcl::exception_invalid_params; a failing lookup the I/O
// error of its system error. May block on the file system.
zcl::stringLite path_volume_root(const char* path);

} // namespace tamberlyne_io
