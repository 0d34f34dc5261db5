// The ZIP archive object: an archive of type "zip" that shows a ZIP file as
// a folder of read-only files, and the files that serve its entries.
//
// Entries are offered in place (stored entries, through a range of the
// archive file), in memory (compressed entries up to 8 MiB) or through a
// temporary "tempfile://" file (larger ones), so memory use stays bounded.
// The object keeps no state between calls: every operation runs on the
// calling thread with a reader of its own, and the files it returns hold
// their own references and outlive it.
//
// The core registers no service of this type; a component that wants ZIP
// paths served registers it with archive_factory_t.
#pragma once

#include "sdk/filesystem/archive/archive.h"

namespace tamberlyne_io {

class zip_reader;

// A read-only window [start, end) over another file, reporting the entry's
// time and remote flag. When an expected CRC-32 is given, the bytes are
// checked once a read reaches the end of the window (any gap left by seeks
// is read then): a mismatch, or a file that ends inside the window, is
// exception_io_data. One thread at a time, like the file it reads.
class zip_range_file : public file {
public:
    zip_range_file(const file_ptr& inner, t_filesize start, t_filesize end, t_filetimestamp timestamp,
                   bool remote, const uint32_t* expected_crc);

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    t_filesize get_size(abort_callback& abort) override;
    t_filesize get_position(abort_callback& abort) override;
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }
    // Up to the size inclusive; beyond: exception_io_seek_out_of_range.
    void seek(t_filesize position, abort_callback& abort) override;
    bool can_seek() override { return m_inner->can_seek(); }
    bool get_content_type(zcl::string_base& out) override { return m_inner->get_content_type(out); }
    t_filetimestamp get_timestamp(abort_callback& abort) override;
    void reopen(abort_callback& abort) override;
    bool is_remote() override { return m_remote; }

private:
    void check_to_end(abort_callback& abort);

    file_ptr m_inner;
    t_filesize m_start;
    t_filesize m_end;
    t_filetimestamp m_timestamp;
    bool m_remote;
    bool m_check;
    uint32_t m_expected_crc = 0;
    uint32_t m_crc = 0;
    t_filesize m_checked = 0; // bytes [0, m_checked) are in m_crc
    bool m_verified = false;
};

class zip_archive : public archive_impl {
public:
    const char* get_archive_type() override { return "zip"; }
    // Every path: the format is judged when the archive is read.
    bool is_our_archive(const char*) override { return true; }

    using archive::archive_list;
    // Lists the archive at path (or the given file, rewound first), one call
    // per entry that is not a folder. The callback is also the abort token.
    void archive_list(const char* path, const file_ptr& reader, archive_callback& callback,
                      bool want_readers) override;
    // Size and time of the named entry (case ignored), read-only.
    // exception_io_not_found when no entry has the name.
    t_filestats2 get_stats_in_archive(const char* archive_path, const char* member_path, uint32_t flags,
                                      abort_callback& abort) override;
    // The named entry as a read-only file; a null member_path takes the
    // first entry that is not a ".txt" file.
    void open_archive(file_ptr& out, const char* archive_path, const char* member_path,
                      abort_callback& abort) override;

    // The entry chosen by member_path (see open_archive) of an open archive
    // file.
    static file_ptr open_entry(const file_ptr& archive, const char* member_path, abort_callback& abort);
    // archive_list over an open archive file, as it stands.
    void list(const char* path, const file_ptr& archive, archive_callback& callback, bool want_readers);

private:
    // The current entry of reader, copied out of the archive: into memory up
    // to 8 MiB, else into a temporary file.
    static file_ptr extract_entry(zip_reader& reader, t_filetimestamp timestamp, bool remote,
                                  abort_callback& abort);
};

} // namespace tamberlyne_io
