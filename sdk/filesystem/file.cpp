/*
 * Implements the stream helpers that sit on top of a few virtual calls such as read, write, seek
 * and get_size, so an implementation gets exact reads, skips, strings and copies from them. Reads
 * funnel into read, where a count below the one asked for marks the end; the exact variants turn
 * that into a truncation exception. The static g_ helpers first query a file for an optional
 * interface and otherwise fall back or report nothing. An unknown size is filesize_invalid and an
 * unknown time is 0, and the code tests for both before doing arithmetic.
 */
#include "sdk/filesystem/file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sdk/filesystem/stream_ops.h"

namespace tamberlyne_io {

bool t_filestats2::satisfies(uint32_t flags) const {
    if ((flags & stats2_size) && m_size == filesize_invalid) return false;
    if ((flags & stats2_timestamp) && (m_timestamp == 0 || m_timestamp_created == 0)) return false;
    // The attribute tests look at m_attribs_valid, not at the values: a record that knows it is
    // not a folder answers stats2_folder just as well as one that is.
    if ((flags & stats2_folder) && !(m_attribs_valid & attr_folder)) return false;
    if ((flags & stats2_readonly) && !(m_attribs_valid & attr_readonly)) return false;
    if ((flags & stats2_hidden) && !(m_attribs_valid & attr_hidden)) return false;
    if ((flags & stats2_remote) &&
        (m_attribs_valid & (attr_remote | attr_network)) != (attr_remote | attr_network))
        return false;
    return true;
}

// Attributes and creation time keep their unknown defaults, so satisfies(stats2_folder) is false
// for the result.
t_filestats2 t_filestats2::from_legacy(const t_filestats& stats) {
    t_filestats2 out;
    out.m_size = stats.m_size;
    out.m_timestamp = stats.m_timestamp;
    return out;
}

// The pointer is fetched after set_size because resizing may move the block. For the same reason
// data must not point into this container.
void mem_block_container::set(const void* data, std::size_t size) {
    set_size(size);
    if (size > 0) std::memcpy(get_ptr(), data, size);
}

bool mem_block_container_impl::try_set_size(std::size_t size) {
    try {
        // Added bytes are zero. When the resize throws, the vector keeps its old size and content.
        m_data.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// ---- stream_reader defaults ----

void stream_reader::read_object(void* buffer, std::size_t bytes, abort_callback& abort) {
    // On a short read the bytes that did arrive are already in buffer and the stream has moved
    // past them.
    if (read(buffer, bytes, abort) != bytes) throw exception_io_data_truncation();
}

// Discards the data in pieces of at most 256 bytes: skipping 600 reads 256, 256 and 88.
t_filesize stream_reader::skip(t_filesize bytes, abort_callback& abort) {
    uint8_t scratch[256];
    t_filesize done = 0;
    while (done < bytes) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<t_filesize>(bytes - done, sizeof(scratch)));
        const std::size_t got = read(scratch, want, abort);
        done += got;
        // A short read is the end of the stream; without this exit, reads returning 0 would loop
        // forever.
        if (got < want) break;
    }
    return done;
}

void stream_reader::skip_object(t_filesize bytes, abort_callback& abort) {
    // The call is virtual, so a file that overrides skip with a seek makes this fast too.
    if (skip(bytes, abort) != bytes) throw exception_io_data_truncation();
}

void stream_reader::read_till_eof(zcl::string_base& out, std::size_t limit, abort_callback& abort) {
    constexpr std::size_t block = 1024;
    out.shorten(0);
    char buffer[block];
    std::size_t asked = 0;
    for (;;) {
        // Counts what was asked for, not what arrived: a stream that ends on
        // a block boundary needs one more, empty, read to be seen ending, and
        // that read counts too.
        if (asked > limit) throw exception_io_data();
        // With limit 1024, a 1024-byte stream passes: the second read is allowed at asked 1024 and
        // returns 0. A 2048-byte stream throws before its third read. The limit works in whole
        // blocks, so even limit 0 permits one read.
        const std::size_t got = read(buffer, block, abort);
        asked += block;
        out.append_bounded(buffer, got);
        if (got < block) break;
    }
}

zcl::stringLite stream_reader::read_string(std::size_t length, abort_callback& abort) {
    zcl::stringLite out;
    if (length == 0) return out;
    constexpr std::size_t direct = 65536;
    if (length <= direct) {
        std::vector<char> buffer(length);
        read_object(buffer.data(), length, abort);
        out.set(buffer.data(), length);
        return out;
    }
    // A length read from a damaged file may be huge: grow the buffer as the
    // bytes actually arrive instead of trusting it up front.
    std::vector<char> buffer;
    // The pieces double: a length of 200000 is read as 65536, 131072 and 3392 bytes. If the stream
    // ends early, read_object throws before the next piece is allocated.
    std::size_t chunk = 64 * 1024;
    std::size_t done = 0;
    while (done < length) {
        const std::size_t want = std::min(chunk, length - done);
        buffer.resize(done + want);
        read_object(buffer.data() + done, want, abort);
        done += want;
        chunk = std::min(chunk * 2, length);
    }
    out.set(buffer.data(), length);
    return out;
}

uint32_t stream_reader::read_lendian_u32(abort_callback& abort) {
    uint8_t b[4];
    read_object(b, 4, abort);
    // Each byte is widened to uint32_t before its shift, as a byte of 0x80 or more shifted by 24
    // would overflow int. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

zcl::stringLite stream_reader::read_string_u32(abort_callback& abort) {
    return read_string(read_lendian_u32(abort), abort);
}

void stream_writer::write_lendian_u32(uint32_t value, abort_callback& abort) {
    // Shifting fixes the byte order whatever the host's, matching read_lendian_u32.
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    write(b, 4, abort);
}

void stream_writer::write_string(const char* text, abort_callback& abort) {
    stream_write_string(*this, text, abort);
}

// ---- file defaults ----

void file::seek_ex(t_sfilesize offset, t_seek_mode origin, abort_callback& abort) {
    t_filesize base = 0;
    switch (origin) {
    case seek_from_beginning:
        break;
    case seek_from_current:
        base = get_position(abort);
        break;
    case seek_from_eof:
        base = get_size(abort);
        if (base == filesize_invalid) throw exception_io_no_length();
        break;
    default:
        throw exception_io_seek_out_of_range();
    }
    // Adding 1 before negating keeps the most negative offset from overflowing. Offset -10 gives 9
    // + 1 = 10, which is refused when base is below 10.
    if (offset < 0 && static_cast<t_filesize>(-(offset + 1)) + 1 > base)
        throw exception_io_seek_out_of_range();
    // A negative offset becomes a large unsigned number and the sum wraps to the right place: base
    // 100 with offset -10 gives 90. The upper bound is left to seek.
    seek(base + static_cast<t_filesize>(offset), abort);
}

t_filesize file::skip(t_filesize bytes, abort_callback& abort) {
    if (bytes > 1024 && can_seek()) {
        const t_filesize size = get_size(abort);
        if (size != filesize_invalid) {
            const t_filesize position = get_position(abort);
            // Clamped because seek refuses positions beyond the size. At position 4000 of 5000,
            // skipping 3000 moves 1000 and returns 1000.
            const t_filesize step = position >= size ? 0 : std::min(bytes, size - position);
            seek(position + step, abort);
            return step;
        }
    }
    return stream_reader::skip(bytes, abort);
}

t_filesize file::get_size_ex(abort_callback& abort) {
    const t_filesize size = get_size(abort);
    if (size == filesize_invalid) throw exception_io_no_length();
    return size;
}

t_filesize file::get_remaining(abort_callback& abort) {
    const t_filesize size = get_size(abort);
    if (size == filesize_invalid) return filesize_invalid;
    const t_filesize position = get_position(abort);
    // A position at or past the end gives 0; the unsigned subtraction would otherwise wrap to a
    // huge count.
    return position >= size ? 0 : size - position;
}

t_filestats2 file::g_get_stats2(file* f, uint32_t flags, abort_callback& abort) {
    service_ptr_t<file_v2> v2;
    if (f->service_query_t(v2)) return v2->get_stats2(flags, abort);
    t_filestats2 out;
    // Only requested fields are queried, since these calls may block; the rest stay unknown.
    // Creation time has no source on this path and stays 0.
    if (flags & stats2_size) out.m_size = f->get_size(abort);
    if (flags & stats2_timestamp) out.m_timestamp = f->get_timestamp(abort);
    out.set_attrib(attr_folder, false);
    const bool remote = f->is_remote();
    out.set_attrib(attr_remote, remote);
    out.set_attrib(attr_network, remote);
    return out;
}

service_ptr file::g_get_extra_object(file* f, abort_callback& abort) {
    service_ptr_t<file_v2> v2;
    if (f->service_query_t(v2)) return v2->get_extra_object(abort);
    return {};
}

std::string file::g_get_final_url(file* f, abort_callback& abort) {
    service_ptr extra = g_get_extra_object(f, abort);
    service_ptr_t<http_reply_info> reply;
    // The extra object may be null, so that test has to come before the query.
    if (extra.is_empty() || !extra->service_query_t(reply)) return {};
    zcl::stringLite url;
    reply->get_url(url);
    return url.c_str();
}

std::size_t file::g_receive(file* f, void* buffer, std::size_t bytes, abort_callback& abort) {
    service_ptr_t<stream_receive> receiver;
    if (f->service_query_t(receiver)) return receiver->receive(buffer, bytes, abort);
    // Plain read may wait for the full count, unlike receive, but still returns 0 only at the end
    // when bytes is not 0.
    return f->read(buffer, bytes, abort);
}

bool file::g_io_control(file* f, const GUID& control, void* arg, std::size_t arg_size,
                        abort_callback& abort) {
    service_ptr_t<file_v2> v2;
    // The first interface found decides: if file_v2 answers false, the low-level one is not tried.
    // fileBuffered is reached through the second.
    if (f->service_query_t(v2)) return v2->io_control(control, 0, arg, arg_size, abort);
    service_ptr_t<file_lowlevel_io> lowlevel;
    if (f->service_query_t(lowlevel)) return lowlevel->extended_control(control, 0, arg, arg_size, abort);
    return false;
}

t_filesize file::g_stream_copy(stream_reader& source, stream_writer& destination, t_filesize max,
                               abort_callback& abort) {
    return stream_transfer(source, destination, max, abort);
}

void file::g_copy_bytes(file* source, file* destination, t_filesize bytes, abort_callback& abort) {
    if (bytes > 1024) {
        // A source known to be too short is rejected before the destination is touched. Small
        // copies skip these queries and rely on the count check after copying.
        const t_filesize remaining = source->get_remaining(abort);
        if (remaining != filesize_invalid && remaining < bytes) throw exception_io_data_truncation();
        const t_filesize dsize = destination->get_size(abort);
        if (dsize != filesize_invalid) {
            const t_filesize end = destination->get_position(abort) + bytes;
            // Growing the destination once up front spares a file system
            // many small extensions.
            if (dsize < end) destination->resize(end, abort);
        }
    }
    if (g_stream_copy(*source, *destination, bytes, abort) != bytes) throw exception_io_data_truncation();
}

void file::g_copy_file_object(file* source, file* destination, abort_callback& abort) {
    const t_filesize size = source->get_size(abort);
    // Both ends go back to the start, and the destination is cut to its position there, so no old
    // bytes remain behind shorter new content.
    source->reopen(abort);
    destination->seek(0, abort);
    destination->resize(destination->get_position(abort), abort);
    if (size == filesize_invalid)
        g_stream_copy(*source, *destination, filesize_invalid, abort);
    else
        g_copy_bytes(source, destination, size, abort);
}

bool file::g_copy_times(file* source, file* destination, abort_callback& abort) {
    filetimes_t times;
    if (!g_io_control(source, guid_file_control_get_times, &times, sizeof(times), abort)) {
        const t_filestats2 stats = g_get_stats2(source, stats2_timestamp | stats2_timestamp_create, abort);
        // A time the source does not know is 0, which the set control leaves unchanged on the
        // destination.
        times.creation = stats.m_timestamp_created;
        times.last_access = 0;
        times.last_write = stats.m_timestamp;
    }
    return g_io_control(destination, guid_file_control_set_times, &times, sizeof(times), abort);
}

// ---- time conversion ----

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t epoch_difference = 11644473600LL;
} // namespace

t_filetimestamp filetime_from_unix(int64_t seconds, long nanoseconds) {
    const int64_t ticks = (seconds + epoch_difference) * 10000000LL + nanoseconds / 100;
    // Times at or before 1601 become 0, the value for unknown. Unix time 0 gives
    // 116444736000000000, and 250 nanoseconds count as 2 ticks.
    return ticks <= 0 ? 0 : static_cast<t_filetimestamp>(ticks);
}

void filetime_to_unix(t_filetimestamp time, int64_t& seconds, long& nanoseconds) {
    // Nanoseconds are never negative, so times before 1970 round the seconds down: one tick before
    // the epoch gives -1 seconds and 999999900 nanoseconds.
    seconds = static_cast<int64_t>(time / 10000000ULL) - epoch_difference;
    nanoseconds = static_cast<long>(time % 10000000ULL) * 100;
}

} // namespace tamberlyne_io
