// The open byte stream of the file-system layer: `file` with its read side
// `stream_reader` and write side `stream_writer`, the extension `file_v2`,
// the low-level control interface, the stats records and the stream
// defaults every implementation inherits.
//
// A `file` is used by one thread at a time; only its reference count may be
// touched from several. Every operation that may block takes an
// abort_callback and throws exception_aborted when it is set; failures are
// the exception_io kinds of sdk/service/exceptions.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {

using t_filesize = uint64_t;
using t_sfilesize = int64_t;
// Windows file time: 100 ns units since 1601-01-01 UTC.
using t_filetimestamp = uint64_t;
inline constexpr t_filesize filesize_invalid = UINT64_MAX;
inline constexpr t_filetimestamp filetimestamp_invalid = 0;

struct t_filestats {
    t_filesize m_size = filesize_invalid;
    t_filetimestamp m_timestamp = filetimestamp_invalid;
};

// Attribute bits of t_filestats2.
enum : uint32_t {
    attr_readonly = 1,
    attr_folder = 2,
    attr_hidden = 4,
    attr_system = 8,
    attr_remote = 16,
    attr_network = 32,
};

// Request flags of get_stats2: what the caller needs.
enum : uint32_t {
    stats2_size = 1,
    stats2_timestamp = 2,
    stats2_timestamp_create = 4,
    stats2_folder = 8,
    stats2_readonly = 16,
    stats2_hidden = 32,
    stats2_remote = 64,
    stats2_all = 0xFFFFFFFF,
};

struct t_filestats2 {
    t_filesize m_size = filesize_invalid;
    t_filetimestamp m_timestamp = filetimestamp_invalid;
    t_filetimestamp m_timestamp_created = filetimestamp_invalid;
    uint32_t m_attribs = 0;
    uint32_t m_attribs_valid = 0;

    bool is_folder() const { return (m_attribs & attr_folder) != 0; }
    bool is_readonly() const { return (m_attribs & attr_readonly) != 0; }
    bool is_remote() const { return (m_attribs & attr_remote) != 0; }
    void set_attrib(uint32_t bit, bool value) {
        m_attribs = value ? (m_attribs | bit) : (m_attribs & ~bit);
        m_attribs_valid |= bit;
    }
    // Whether this record answers everything the request flags ask for.
    bool satisfies(uint32_t flags) const;
    t_filestats as_legacy() const { return {m_size, m_timestamp}; }
    static t_filestats2 from_legacy(const t_filestats& stats);
};

enum t_open_mode : unsigned {
    open_mode_read = 0,
    open_mode_write_existing = 1,
    open_mode_write_new = 2,
};

enum t_seek_mode : unsigned {
    seek_from_beginning = 0,
    seek_from_current = 1,
    seek_from_eof = 2,
};

// A caller-owned byte block that an operation fills.
class mem_block_container {
public:
    // Position 0.
    virtual void* get_ptr() = 0;
    // Position 1.
    virtual std::size_t get_size() const = 0;
    // Position 2. Sets the size, keeping the leading bytes; false when the
    // memory cannot be had.
    virtual bool try_set_size(std::size_t size) = 0;
    // Position 3. As try_set_size, throwing std::bad_alloc.
    virtual void set_size(std::size_t size) = 0;

    // Sets the size, then copies the bytes in.
    void set(const void* data, std::size_t size);

protected:
    ~mem_block_container() = default;
};

class mem_block_container_impl final : public mem_block_container {
public:
    void* get_ptr() override { return m_data.data(); }
    std::size_t get_size() const override { return m_data.size(); }
    bool try_set_size(std::size_t size) override;
    void set_size(std::size_t size) override { m_data.resize(size); }

    std::vector<uint8_t> m_data;
};

// The read side. Positions: read 0, read_object 1, skip 2, skip_object 3.
class stream_reader {
public:
    // Reads up to bytes; fewer only at the end of the stream. May block.
    virtual std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) = 0;
    // Exactly bytes, or exception_io_data_truncation.
    virtual void read_object(void* buffer, std::size_t bytes, abort_callback& abort);
    // Skips up to bytes by reading; returns how many were skipped.
    virtual t_filesize skip(t_filesize bytes, abort_callback& abort);
    // Exactly bytes, or exception_io_data_truncation after consuming the rest.
    virtual void skip_object(t_filesize bytes, abort_callback& abort);

    // Reads to the end into out (emptied first), in 1024-byte blocks. Throws
    // exception_io_data once more than limit bytes have been asked for;
    // SIZE_MAX means no limit.
    void read_till_eof(zcl::string_base& out, std::size_t limit, abort_callback& abort);
    // Exactly length bytes as text.
    zcl::stringLite read_string(std::size_t length, abort_callback& abort);
    // A 4-byte little-endian length, then that many bytes.
    zcl::stringLite read_string_u32(abort_callback& abort);
    // Little-endian integers of exactly their size.
    uint32_t read_lendian_u32(abort_callback& abort);

protected:
    ~stream_reader() = default;
};

// The write side. Position 0.
class stream_writer {
public:
    // Writes all bytes or throws. May block.
    virtual void write(const void* buffer, std::size_t bytes, abort_callback& abort) = 0;

    void write_lendian_u32(uint32_t value, abort_callback& abort);
    void write_string(const char* text, abort_callback& abort);

protected:
    ~stream_writer() = default;
};

class file;
using file_ptr = service_ptr_t<file>;

// An open, seekable (or not) byte stream. One object, three tables: this
// one, the stream_reader's and the stream_writer's. A read-only file answers
// write and resize with exception_io_denied.
class file : public service_base, public stream_reader, public stream_writer {
    TAM_SERVICE_INTERFACE(file, service_base,
                          {0xB2F9FC40, 0x3E55, 0x4B23, {0xA2, 0xC9, 0x22, 0xBA, 0xAD, 0x87, 0x95, 0xB1}})
public:
    using ptr = file_ptr;

    // Position 3. filesize_invalid when unknown.
    virtual t_filesize get_size(abort_callback& abort) = 0;
    // Position 4.
    virtual t_filesize get_position(abort_callback& abort) = 0;
    // Position 5.
    virtual void resize(t_filesize size, abort_callback& abort) = 0;
    // Position 6. Beyond the size: exception_io_seek_out_of_range, position
    // kept. Not seekable: exception_io_object_not_seekable.
    virtual void seek(t_filesize position, abort_callback& abort) = 0;
    // Position 7. Relative seek; from the end needs a known size
    // (exception_io_no_length otherwise).
    virtual void seek_ex(t_sfilesize offset, t_seek_mode origin, abort_callback& abort);
    // Position 8.
    virtual bool can_seek() = 0;
    // Position 9. False when the stream has none.
    virtual bool get_content_type(zcl::string_base& out) = 0;
    // Position 10. True when the whole content is held in memory.
    virtual bool is_in_memory() { return false; }
    // Position 11.
    virtual void on_idle(abort_callback& abort) { (void)abort; }
    // Position 12. Last modification; 0 when unknown.
    virtual t_filetimestamp get_timestamp(abort_callback& abort) {
        (void)abort;
        return filetimestamp_invalid;
    }
    // Position 13. Back to the start (a stream restarts).
    virtual void reopen(abort_callback& abort) = 0;
    // Position 14.
    virtual bool is_remote() = 0;

    // Skipping more than 1024 bytes of a seekable file of known size seeks.
    t_filesize skip(t_filesize bytes, abort_callback& abort) override;

    // get_size, or exception_io_no_length when unknown.
    t_filesize get_size_ex(abort_callback& abort);
    // Size minus position; filesize_invalid when the size is unknown.
    t_filesize get_remaining(abort_callback& abort);
    // The stats through file_v2, else built from get_size and get_timestamp.
    static t_filestats2 g_get_stats2(file* f, uint32_t flags, abort_callback& abort);
    static service_ptr g_get_extra_object(file* f, abort_callback& abort);
    // Where the content really came from: the final URL of an HTTP reply,
    // after redirections; empty when the file does not tell (not HTTP).
    static std::string g_get_final_url(file* f, abort_callback& abort);
    // The control through file_v2, else the low-level interface; false when
    // neither handles it.
    static bool g_io_control(file* f, const GUID& control, void* arg, std::size_t arg_size,
                             abort_callback& abort);
    // Exactly bytes from the source's position to the destination's.
    static void g_copy_bytes(file* source, file* destination, t_filesize bytes, abort_callback& abort);
    // The whole content; the destination ends up holding exactly it.
    static void g_copy_file_object(file* source, file* destination, abort_callback& abort);
    // Copies the three file times; false when the destination refuses.
    static bool g_copy_times(file* source, file* destination, abort_callback& abort);
    // Copies until the source ends (at most max bytes); returns the count.
    static t_filesize g_stream_copy(stream_reader& source, stream_writer& destination, t_filesize max,
                                    abort_callback& abort);
    // Up to bytes, returning as soon as at least one byte is there (0 only at
    // the end), through stream_receive when the file offers it, else read.
    static std::size_t g_receive(file* f, void* buffer, std::size_t bytes, abort_callback& abort);
};

class file_v2 : public file {
    TAM_SERVICE_INTERFACE(file_v2, file,
                          {0x92853288, 0xBBAF, 0x46DC, {0x81, 0xE2, 0xE9, 0x36, 0x4F, 0x5E, 0x1D, 0x77}})
public:
    // Position 15. None by default.
    virtual service_ptr get_extra_object(abort_callback& abort) {
        (void)abort;
        return {};
    }
    // Position 16.
    virtual t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) = 0;
    // Position 17. False: control not handled.
    virtual bool io_control(const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                            abort_callback& abort) {
        (void)control, (void)reserved, (void)arg, (void)arg_size, (void)abort;
        return false;
    }

    t_filesize get_size(abort_callback& abort) override { return get_stats2(stats2_size, abort).m_size; }
    t_filetimestamp get_timestamp(abort_callback& abort) override {
        return get_stats2(stats2_timestamp, abort).m_timestamp;
    }
    bool is_remote() override { return get_stats2(stats2_remote, g_abort_dummy).is_remote(); }
};

// Reading what has arrived: network streams and buffers that can hand out
// some bytes at once without waiting for all that were asked for.
class stream_receive : public service_base {
    TAM_SERVICE_INTERFACE(stream_receive, service_base,
                          {0x1D36B5AF, 0xAA6B, 0x450D, {0xA4, 0x1F, 0x58, 0x19, 0x13, 0x4E, 0xDB, 0x57}})
public:
    // Position 3. Blocks only until at least one byte is available; returns
    // 0 only at the end of the stream. Same thread rules as the file's read.
    virtual std::size_t receive(void* buffer, std::size_t bytes, abort_callback& abort) = 0;
};

// What a file read over HTTP tells about the reply it came from; a file's
// extra object (file_v2::get_extra_object) may answer it.
class http_reply_info : public service_base {
    TAM_SERVICE_INTERFACE(http_reply_info, service_base,
                          {0x49F362C6, 0xDAEA, 0x4F3C, {0x84, 0x31, 0xCD, 0xF0, 0x0F, 0xA4, 0x81, 0x1E}})
public:
    // Position 3. The header's value; false when the reply has none.
    virtual bool find_header(const char* name, zcl::string_base& out) = 0;
    // Position 4. Where the content really came from, after redirections.
    virtual void get_url(zcl::string_base& out) = 0;
};

// The older control interface, one operation: the same as file_v2's
// io_control.
class file_lowlevel_io : public service_base {
    TAM_SERVICE_INTERFACE(file_lowlevel_io, service_base,
                          {0xBCACB272, 0x8E6C, 0x4D23, {0x91, 0x9A, 0x0E, 0xAA, 0x55, 0x2E, 0xC9, 0x70}})
public:
    // Position 3.
    virtual bool extended_control(const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                                  abort_callback& abort) = 0;
};

// Controls of io_control.
// Flush to disk; no argument.
inline constexpr GUID guid_file_control_flush = {
    0xACE5356B, 0x8C72, 0x408A, {0x8E, 0x32, 0x78, 0x1E, 0x7D, 0x7F, 0xE9, 0x97}};
// Read the file times: a filetimes_t argument.
inline constexpr GUID guid_file_control_get_times = {
    0xB5A3CD80, 0x23AE, 0x4C51, {0x83, 0x3B, 0xA5, 0x98, 0x6B, 0xE1, 0xEC, 0x59}};
// Set the file times: a filetimes_t argument; a zero time stays as it is.
inline constexpr GUID guid_file_control_set_times = {
    0x46501E0D, 0x644D, 0x4D00, {0xAF, 0x8C, 0xC5, 0xC1, 0x0B, 0x34, 0xAE, 0x37}};

struct filetimes_t {
    t_filetimestamp creation = 0;
    t_filetimestamp last_access = 0;
    t_filetimestamp last_write = 0;
};
static_assert(sizeof(filetimes_t) == 24);

// Windows file times from and to POSIX times (whole seconds and nanoseconds).
t_filetimestamp filetime_from_unix(int64_t seconds, long nanoseconds);
void filetime_to_unix(t_filetimestamp time, int64_t& seconds, long& nanoseconds);

} // namespace tamberlyne_io
