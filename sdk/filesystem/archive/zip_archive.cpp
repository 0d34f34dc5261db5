/*
 * Serves the entries of a ZIP file as read-only files and lists them. Each operation builds a
 * zip_reader over the archive, moves it to an entry and then either wraps a window of the archive
 * in a zip_range_file or has extract_entry() copy the decoded bytes out. A window checks the CRC
 * itself as it is read, because nothing has gone through the reader's own decoding; a copy gets no
 * second check. The reader must have opened an entry before its data offset or content is used.
 */
#include "sdk/filesystem/archive/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/archive/zip_reader.h"

namespace tamberlyne_io {

namespace {

// Compressed entries up to this size are held in memory; larger ones go to
// a temporary file.
constexpr uint64_t memory_entry_limit = 8388608;
// In a listing with readers, stored entries up to this size are copied into
// memory rather than read in place through another handle.
constexpr uint64_t in_place_minimum = 65536;
// Must not be zero, since extract_entry() grows the buffer by doubling. Seven doublings reach
// memory_entry_limit: 65536 * 128 = 8388608.
constexpr std::size_t first_block = 65536;

// ZIP has no other mark for folders that is looked at here. An empty name is not a folder, and
// testing n first keeps the index n - 1 in range.
bool is_folder_name(const zcl::stringLite& name) {
    const std::size_t n = name.length();
    return n > 0 && (name.c_str()[n - 1] == '/' || name.c_str()[n - 1] == '\\');
}

} // namespace

// ---- zip_range_file ----

zip_range_file::zip_range_file(const file_ptr& inner, t_filesize start, t_filesize end, t_filetimestamp timestamp,
                               bool remote, const uint32_t* expected_crc)
    : m_inner(inner), m_start(start), m_end(end), m_timestamp(timestamp), m_remote(remote),
      m_check(expected_crc != nullptr) {
    // The value is copied, so the pointer need not outlive the constructor; open_entry() passes
    // the address of a local variable.
    if (expected_crc) m_expected_crc = *expected_crc;
}

t_filesize zip_range_file::get_size(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_end - m_start;
}

// The window has no position of its own but uses that of the inner file, so whatever else moves
// the inner file moves the window too.
t_filesize zip_range_file::get_position(abort_callback& abort) {
    return m_inner->get_position(abort) - m_start;
}

void zip_range_file::seek(t_filesize position, abort_callback& abort) {
    throw_exception_aborted(abort);
    if (position > m_end - m_start) throw exception_io_seek_out_of_range();
    m_inner->seek(m_start + position, abort);
}

t_filetimestamp zip_range_file::get_timestamp(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_timestamp;
}

void zip_range_file::reopen(abort_callback& abort) {
    if (m_inner->can_seek()) {
        m_inner->seek(m_start, abort);
        return;
    }
    m_inner->reopen(abort);
    // Without seeking, the start is reached by reading past what lies before it; a shorter skip
    // means that the file ends before the window begins.
    if (m_inner->skip(m_start, abort) != m_start) throw exception_io_seek_out_of_range();
}

std::size_t zip_range_file::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    throw_exception_aborted(abort);
    const t_filesize position = m_inner->get_position(abort);
    // The shared inner position may lie outside the window, for instance before the first reopen()
    // or seek(). Without this test, m_end - position could wrap.
    if (position < m_start || position > m_end) throw exception_io_seek_out_of_range();
    const std::size_t want = static_cast<std::size_t>(std::min<t_filesize>(bytes, m_end - position));
    const std::size_t got = want == 0 ? 0 : m_inner->read(buffer, want, abort);
    // The window was measured from the archive's records: a file that ends
    // inside it has lost data.
    if (got != want) throw exception_io_data("ZIP entry shorter than recorded");
    // Just reads that continue at m_checked extend the CRC. After reading bytes 0 to 99 and
    // seeking to 500, m_checked stays 100, and check_to_end() later reads everything from 100 on.
    if (m_check && position - m_start == m_checked) {
        m_crc = zcl::crc32_update(m_crc, buffer, got);
        m_checked += got;
    }
    // Also true for a read of nothing at the end and for an empty window, so these are checked as
    // well.
    if (m_check && !m_verified && position + got == m_end) check_to_end(abort);
    return got;
}

// Finishes the CRC over the whole window. If it has to read, it stops at m_end, which is where the
// caller's read had left the inner file, so the position is unchanged afterwards.
void zip_range_file::check_to_end(abort_callback& abort) {
    const t_filesize size = m_end - m_start;
    if (m_checked < size) {
        // Reads jumped over part of the entry: read that part now, so the
        // end of the entry is never reached unchecked.
        std::vector<uint8_t> block(65536);
        m_inner->seek(m_start + m_checked, abort);
        while (m_checked < size) {
            const std::size_t n = static_cast<std::size_t>(std::min<t_filesize>(block.size(), size - m_checked));
            if (m_inner->read(block.data(), n, abort) != n)
                throw exception_io_data("ZIP entry shorter than recorded");
            m_crc = zcl::crc32_update(m_crc, block.data(), n);
            m_checked += n;
        }
    }
    // On a mismatch m_verified stays false, so a later read that reaches the end throws again.
    if (m_crc != m_expected_crc) throw exception_io_data("CRC mismatch in ZIP entry");
    m_verified = true;
}

// ---- zip_archive ----

file_ptr zip_archive::extract_entry(zip_reader& reader, t_filetimestamp timestamp, bool remote,
                                    abort_callback& abort) {
    const uint64_t size = reader.entry().uncompressed_size;
    if (size <= memory_entry_limit) {
        std::vector<uint8_t> block(first_block);
        std::size_t used = 0;
        reader.extract([&](const void* data, std::size_t n) {
            // A loop, because one block may be larger than a single doubling provides.
            while (block.size() - used < n)
                block.resize(block.size() * 2);
            std::memcpy(block.data() + used, data, n);
            used += n;
        });
        // Cuts off the unused part of the buffer, which would otherwise become part of the file.
        block.resize(used);
        block.shrink_to_fit();
        return memory_file_create(std::move(block), timestamp, remote);
    }
    filesystem::ptr temp_fs;
    if (!filesystem_for_path(temp_fs, "tempfile://")) throw exception_io_no_handler_for_path();
    file_ptr temp;
    temp_fs->open(temp, "tempfile://", open_mode_write_new, abort);
    reader.extract([&](const void* data, std::size_t n) { temp->write(data, n, abort); });
    throw_exception_aborted(abort);
    // Writing left the position at the end, and the window reads from wherever the file stands.
    temp->seek(0, abort);
    // No CRC is passed: the bytes came through reader.extract(), which fails on damaged data.
    return new service_impl_t<zip_range_file>(temp, 0, size, timestamp, remote, nullptr);
}

file_ptr zip_archive::open_entry(const file_ptr& archive, const char* member_path, abort_callback& abort) {
    const bool remote = archive->is_remote();
    zip_reader reader(archive, abort);
    reader.choose(member_path);
    const t_filetimestamp timestamp = reader.entry_timestamp();
    reader.open_entry();
    // The copy needs nothing more from the archive, while the in-place file below keeps using the
    // caller's handle and its position.
    if (reader.entry().method != zip_method_stored) return extract_entry(reader, timestamp, remote, abort);
    // Stored entries are read in place.
    const uint64_t start = reader.data_offset();
    const uint64_t size = reader.entry().uncompressed_size;
    // Keeps start + size below filesize_invalid. It is compared by subtraction because the sum
    // itself could wrap.
    if (size > filesize_invalid - 1 - start) throw exception_io_data("Damaged ZIP central directory");
    const uint32_t crc = reader.entry().crc32;
    file_ptr out = new service_impl_t<zip_range_file>(archive, start, start + size, timestamp, remote, &crc);
    // Moves the shared handle to the entry's first byte; the reader has left it elsewhere.
    out->reopen(abort);
    return out;
}

void zip_archive::list(const char* path, const file_ptr& archive, archive_callback& callback, bool want_readers) {
    abort_callback& abort = callback;
    const bool remote = archive->is_remote();
    zip_reader reader(archive, abort);
    zcl::stringLite name, member_path;
    reader.load_entry(&name);
    for (;;) {
        throw_exception_aborted(abort);
        if (!is_folder_name(name)) {
            const zip_entry_info& e = reader.entry();
            const t_filetimestamp timestamp = reader.entry_timestamp();
            make_unpack_path(member_path, path, name.c_str(), get_archive_type());
            file_ptr entry_reader;
            if (want_readers) {
                reader.open_entry();
                if (e.method == zip_method_stored && e.uncompressed_size > in_place_minimum && !remote) {
                    // A handle of its own, so the reader does not depend on
                    // the one the listing walks.
                    const uint64_t start = reader.data_offset();
                    file_ptr own;
                    // The offset was measured in the listing's handle but is used in this one, so
                    // path must lead to the same file as archive.
                    filesystem::g_open_timed(own, path, open_mode_read, 0, abort);
                    entry_reader = new service_impl_t<zip_range_file>(own, start, start + e.uncompressed_size,
                                                                      timestamp, remote, &e.crc32);
                    entry_reader->reopen(abort);
                } else {
                    entry_reader = extract_entry(reader, timestamp, remote, abort);
                }
                reader.close_entry();
            }
            // entry_reader is empty unless readers were asked for. A callback that returns false
            // ends the whole listing, not just this entry.
            if (!callback.on_entry(this, member_path.c_str(), t_filestats{e.uncompressed_size, timestamp},
                                   entry_reader))
                return;
        }
        throw_exception_aborted(abort);
        if (!reader.next_entry(&name)) return;
    }
}

void zip_archive::archive_list(const char* path, const file_ptr& reader, archive_callback& callback,
                               bool want_readers) {
    file_ptr archive = reader;
    if (archive.is_empty())
        filesystem::g_open(archive, path, open_mode_read, callback);
    else
        archive->reopen(callback);
    list(path, archive, callback, want_readers);
}

t_filestats2 zip_archive::get_stats_in_archive(const char* archive_path, const char* member_path, uint32_t,
                                               abort_callback& abort) {
    file_ptr archive;
    filesystem::g_open(archive, archive_path, open_mode_read, abort);
    zip_reader reader(archive, abort);
    zcl::stringLite name;
    reader.load_entry(&name);
    // Walks the directory from the first entry, so if several names are equal apart from case, the
    // first one answers.
    for (;;) {
        if (zcl::stricmp_utf8(name.c_str(), member_path) == 0) {
            t_filestats2 out;
            out.m_size = reader.entry().uncompressed_size;
            out.m_timestamp = reader.entry_timestamp();
            out.m_timestamp_created = 0;
            out.m_attribs = attr_readonly;
            out.m_attribs_valid = attr_readonly | attr_folder;
            return out;
        }
        throw_exception_aborted(abort);
        if (!reader.next_entry(&name)) throw exception_io_not_found();
    }
}

void zip_archive::open_archive(file_ptr& out, const char* archive_path, const char* member_path,
                               abort_callback& abort) {
    file_ptr archive;
    filesystem::g_open(archive, archive_path, open_mode_read, abort);
    out = open_entry(archive, member_path, abort);
}

} // namespace tamberlyne_io
