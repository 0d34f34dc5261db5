// Reads, writes, controls and stats on an open file descriptor, as the local
// file object and a few other places use them; the file over a memory buffer;
// and carrying an exception from a worker to the thread that waits for it.
//
// The handle functions keep the names the rest of the system knows them by.
// Reads and writes are positional (pread/pwrite at the offset the caller
// keeps), so the descriptor's own file pointer is never used, and they go in
// pieces of at most 16 MiB with the abort token checked before each piece: a
// local disk cannot be interrupted mid-call, but a long transfer stops within
// one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

inline constexpr std::size_t file_io_piece_size = 0x1000000;

// Splits a transfer of count bytes at offset into pieces of at most
// file_io_piece_size, calling piece(offset, byte index, length) in order;
// piece returns how many bytes it moved, and a short piece ends the walk.
// Returns the total moved.
uint64_t
file_io_pieces(uint64_t offset, uint64_t count,
               const std::function<std::size_t(uint64_t offset, uint64_t index, std::size_t length)>& piece);

// fstat's size. Failures raise the mapped exception_io.
uint64_t win32_file_get_size(int fd);

// Writes exactly count bytes (below 4 GiB) at offset; fewer is exception_io.
void win32_file_write_overlapped(int fd, uint64_t offset, const void* buffer, std::size_t count,
                                 abort_callback& abort);
// Writes in pieces, advancing offset after each.
void win32_file_write(int fd, uint64_t& offset, const void* buffer, std::size_t count, abort_callback& abort);
// Reads up to count bytes at offset; fewer only at the end of the file.
std::size_t win32_file_read_overlapped(int fd, uint64_t offset, void* buffer, std::size_t count,
                                       abort_callback& abort);
// Reads in pieces, advancing offset, until count or the end of the file.
std::size_t win32_file_read(int fd, uint64_t& offset, void* buffer, std::size_t count, abort_callback& abort);

// The flush, get-times and set-times controls (sdk/filesystem/file.h) on a
// descriptor. Flushing and setting need writable (exception_io_denied
// otherwise); the time controls need a 24-byte argument (false otherwise);
// other controls: false. POSIX keeps no creation time: it reads back as the
// last status change and cannot be set.
bool win32_file_io_control(int fd, const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                           bool writable, abort_callback& abort);

// Stats from the descriptor: size, last write, creation (status change
// time), read-only (no write permission bit), folder, hidden (a name that
// starts with '.', when path is given); remote and network known clear.
t_filestats2 win32_file_get_stats2(int fd, const char* path, uint32_t flags, abort_callback& abort);

// Whether the disc under path is a spinning one could be answered; the answer
// goes to the process-wide flag below. Strips "file://".
bool win32_volume_seek_penalty_probe(const char* path);
// The answer of the last probe that could answer; true until then.
bool win32_volume_incurs_seek_penalty();

// A read-only file whose bytes lie in memory. The derived class supplies the
// buffer.
class reader_membuffer_simple : public file_v2 {
public:
    // Position 18 and 19 of this table: the buffer and its size.
    virtual const void* get_buffer() = 0;
    virtual std::size_t get_buffer_size() = 0;

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    t_filesize get_size(abort_callback& abort) override;
    t_filesize get_position(abort_callback& abort) override;
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }
    // Up to the size inclusive; beyond: exception_io_seek_out_of_range.
    void seek(t_filesize position, abort_callback& abort) override;
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    bool is_in_memory() override { return true; }
    void reopen(abort_callback& abort) override { seek(0, abort); }
    bool is_remote() override { return false; }
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override;
    t_filetimestamp get_timestamp(abort_callback& abort) override;

protected:
    std::size_t m_position = 0;
};

// A memory reader that owns its bytes, with the last-write time and remote
// flag its creator gives it.
class memory_file : public reader_membuffer_simple {
public:
    memory_file(std::vector<uint8_t> data, t_filetimestamp timestamp, bool remote)
        : m_data(std::move(data)), m_timestamp(timestamp), m_remote(remote) {}

    const void* get_buffer() override { return m_data.data(); }
    std::size_t get_buffer_size() override { return m_data.size(); }
    t_filetimestamp get_timestamp(abort_callback& abort) override;
    bool is_remote() override { return m_remote; }
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override;

private:
    std::vector<uint8_t> m_data;
    t_filetimestamp m_timestamp;
    bool m_remote;
};

file_ptr memory_file_create(std::vector<uint8_t> data, t_filetimestamp timestamp = 0, bool remote = false);

// A memory reader over a copy of the bytes (timestamp 0).
file_ptr reader_membuffer_copy(const void* data, std::size_t size, t_filetimestamp timestamp = 0);

// Calls fn; on any exception stores it in holder and returns false. An empty
// fn counts as failing with std::bad_function_call.
bool exception_capture_call(std::exception_ptr& holder, const std::function<void()>& fn);
void exception_rethrow_if_set(const std::exception_ptr& holder);

} // namespace tamberlyne_io
