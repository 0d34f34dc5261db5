// The ZIP archive reader: a cursor over the records of one ZIP file. It finds
// the end records (ZIP64 included, and archives with other data in front),
// walks the central directory, decodes entry names, and delivers the data of
// stored, Deflate and Deflate64 entries, checked against the length and the
// CRC-32 the directory records for them.
//
// The archive may lie on any file system. Archives spread over several disks
// are not read; the encryption flag is not looked at. Every failure of the
// archive's content is exception_io_data; the abort token of the operation
// is checked before each entry and between chunks (exception_aborted).
//
// A reader belongs to the thread that made it and uses the archive file as
// that thread's one user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// One central directory header, after the ZIP64 replacements.
struct zip_entry_info {
    uint32_t version_made_by = 0;
    uint32_t version_needed = 0;
    uint32_t flags = 0; // bit 3: data descriptor; bit 11: UTF-8 name
    uint32_t method = 0;
    uint32_t dos_datetime = 0; // time in the low 16 bits, date in the high
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint32_t name_length = 0;
    uint32_t extra_length = 0;
    uint32_t comment_length = 0;
    uint32_t disk_number_start = 0;
    uint32_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    // The stored name holds a NUL byte (the decoded name ends before it).
    // Known once the name was asked for.
    bool name_has_nul = false;
};

inline constexpr uint32_t zip_method_stored = 0;
inline constexpr uint32_t zip_method_deflate = 8;
inline constexpr uint32_t zip_method_deflate64 = 9;

class zip_reader {
public:
    // Receives whole blocks of an entry's data; may throw to stop.
    using consumer = std::function<void(const void* data, std::size_t size)>;

    // Opens the archive held by file: finds the end records and loads the
    // first entry. Files not held in memory are read through a small cache.
    // Not a ZIP archive, or one without entries: exception_io_data.
    zip_reader(const file_ptr& archive, abort_callback& abort);
    ~zip_reader();
    zip_reader(const zip_reader&) = delete;
    zip_reader& operator=(const zip_reader&) = delete;

    uint64_t entry_count() const { return m_entry_count; }
    uint64_t entry_index() const { return m_entry_index; }
    bool zip64() const { return m_zip64; }
    // Bytes in front of the archive proper.
    uint64_t bytes_before() const { return m_bytes_before; }
    // The current entry's central header.
    const zip_entry_info& entry() const { return m_entry; }

    // Loads the current entry's central header again; when name is given it
    // receives the decoded name (UTF-8, separators as stored).
    void load_entry(zcl::string_base* name = nullptr);
    // Moves to the next entry and loads it; false after the last one.
    bool next_entry(zcl::string_base* name = nullptr);
    // Makes the first entry whose name equals name (ASCII letters folded)
    // current; false, with the current entry kept, when none does.
    bool locate(const char* name);
    // The entry to open: the one named (exception_io_not_found when absent),
    // or without a name the first from the current one on that is not a
    // ".txt" file (none: exception_io_data).
    void choose(const char* name);

    // The current entry's last modification (Windows file time, UTC), from
    // its DOS date and time read as local time; the archive file's own time
    // when that cannot be converted.
    t_filetimestamp entry_timestamp();

    // Opens the current entry's data, after checking its local header
    // against the central one. Closes an entry still open.
    void open_entry();
    // Up to bytes (at most 65536) of the open entry; 0 at its end. Deflate64
    // entries can only be extracted. A stream that ends early or holds data
    // other than recorded: exception_io_data.
    std::size_t read(void* buffer, std::size_t bytes);
    // Hands the whole open entry to fn in blocks; same checks as read.
    void extract(const consumer& fn);
    void close_entry();
    // Where the open entry's data starts in the archive file.
    uint64_t data_offset() const;

private:
    struct entry_stream;

    void find_end_records();
    // The file offset of the last occurrence of signature in the final
    // 128 KiB; 0 when there is none.
    uint64_t find_signature(uint32_t signature);
    void read_at(uint64_t offset, void* buffer, std::size_t size);
    void read_exact(void* buffer, std::size_t size);
    std::size_t read_stored_or_deflated(uint8_t* out, std::size_t size);
    void verify_complete();
    void extract_deflate64(const consumer& fn);

    file_ptr m_file;
    abort_callback& m_abort;
    bool m_zip64 = false;
    uint64_t m_entry_count = 0;
    uint32_t m_comment_length = 0;
    uint64_t m_bytes_before = 0;
    uint64_t m_entry_index = 0;
    uint64_t m_directory_position = 0;
    bool m_entry_valid = false;
    uint64_t m_directory_size = 0;
    uint64_t m_directory_offset = 0;
    zip_entry_info m_entry;
    uint64_t m_local_header_offset = 0;
    std::unique_ptr<entry_stream> m_open;
};

} // namespace tamberlyne_io
