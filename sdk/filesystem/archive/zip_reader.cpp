/*
 * Reads ZIP archives through a cursor: m_entry_index, m_directory_position and m_entry describe
 * one central header at a time. The constructor finds the directory from the end of the file and
 * loads the first header; next_entry, locate and choose move on from there through load_entry.
 * open_entry checks the local header and creates the entry_stream that read and extract consume,
 * both ending in verify_complete. Stored and Deflate data is pulled by the caller, Deflate64 data
 * is pushed through callbacks. Directory and data offsets are kept relative to the archive proper
 * and get m_bytes_before added when the file is accessed.
 */
#include "sdk/filesystem/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/archive/inflate64.h"
#include "sdk/filesystem/fileBuffered.h"

namespace tamberlyne_io {

namespace {

// Signatures are compared after a little-endian read, so 0x06054b50 stands in the file as the
// bytes 50 4B 05 06, the letters PK and two numbers.
constexpr uint32_t sig_end = 0x06054b50;
constexpr uint32_t sig_zip64_locator = 0x07064b50;
constexpr uint32_t sig_zip64_end = 0x06064b50;
// The ZIP64 end record without extensible data, as writers place it: right
// in front of its locator.
constexpr uint64_t zip64_end_size = 56;
constexpr uint32_t sig_central = 0x02014b50;
constexpr uint32_t sig_local = 0x04034b50;
// All ones in a 32-bit size or offset says that the real value is in the ZIP64 extra field.
constexpr uint32_t in_zip64_field = 0xFFFFFFFF;

constexpr uint32_t flag_data_descriptor = 1u << 3;
constexpr uint32_t flag_utf8_name = 1u << 11;
constexpr uint32_t system_unix = 3; // high byte of "version made by"

constexpr uint16_t extra_zip64 = 0x0001;
constexpr uint16_t extra_unicode_path = 0x7075;

// The directory walk makes many small reads.
constexpr std::size_t archive_cache_size = 16384;
// How far from the end the end records are looked for: the end record, its
// longest comment and a ZIP64 locator fit with room to spare.
constexpr uint64_t end_search_span = 131072;
// 1024 new bytes for each step back plus the four by which neighbouring windows overlap.
constexpr std::size_t search_window = 1028;
// Both the size of the stream's input buffer and the limit of one refill; a refill limit above the
// buffer size would write past its end.
constexpr std::size_t input_block = 16384;
constexpr std::size_t deflate64_input_block = 65536;
// The cap of one read and also the buffer size of extract, which takes a shorter result for the
// end of the entry. A cap below that buffer size would make extract stop early.
constexpr std::size_t chunk_size = 65536;

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the
// machine matters.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

[[noreturn]] void damaged(const char* what) {
    throw exception_io_data(what);
}

// Tries three readings in order. With the UTF-8 flag, bad UTF-8 is an error; from a Unix archiver
// without the flag, it merely leads on to the ANSI conversion, which also serves entries from
// other systems.
void decode_name(const uint8_t* raw, std::size_t length, const zip_entry_info& e, zcl::string_base& out) {
    const char* text = reinterpret_cast<const char*>(raw);
    // The UTF-8 branches check and store just the part before the first NUL byte.
    const std::size_t n = strnlen(text, length);
    if (e.flags & flag_utf8_name) {
        if (!zcl::utf8_is_valid(text, n)) damaged("Invalid UTF-8 name in ZIP archive");
        out.set_bounded(text, n);
        return;
    }
    // Unix archivers store names in the locale's encoding, today UTF-8,
    // without setting the flag; a legacy code page rarely forms valid UTF-8.
    if ((e.version_made_by >> 8) == system_unix && zcl::utf8_is_valid(text, n)) {
        out.set_bounded(text, n);
        return;
    }
    const zcl::mem_block converted = zcl::utf8_from_ansi(text, length);
    out.set_bounded(static_cast<const char*>(converted.ptr));
}

} // namespace

// State of one open entry. zlib's inflate state points back at its z_stream, so the object must
// stay at one address once decoding has started; it lives on the heap and only the owning pointer
// is moved.
struct zip_reader::entry_stream {
    std::vector<uint8_t> input;
    // The bytes from input_position up to input_length are loaded but not yet used; when the two
    // are equal the buffer is drained and may be refilled.
    std::size_t input_position = 0;
    std::size_t input_length = 0;
    // Zeroed because inflateInit2 reads the allocator and input fields; null allocators select
    // zlib's own.
    z_stream z{};
    bool stream_initialised = false;
    uint64_t data_start = 0;    // first data byte, relative to the archive proper
    uint64_t data_position = 0; // next compressed byte, relative to the archive proper
    // Compressed bytes not yet fetched from the archive; those waiting in input are already
    // subtracted.
    uint64_t remaining_compressed = 0;
    // Falls as stored or Deflate output is produced. Deflate64 extraction leaves it alone until
    // the end and then sets it to 0.
    uint64_t remaining_uncompressed = 0;
    uint32_t method = 0;
    uint32_t crc = 0; // of the data delivered so far
    bool verified = false;

    ~entry_stream() {
        // An entry that is not Deflate, or whose inflateInit2 failed, has no zlib state to
        // release.
        if (stream_initialised) inflateEnd(&z);
    }
};

zip_reader::zip_reader(const file_ptr& archive, abort_callback& abort) : m_abort(abort) {
    m_file = archive->is_in_memory() ? archive : fileBuffered::create(archive, abort, archive_cache_size);
    throw_exception_aborted(abort);
    find_end_records();
}

zip_reader::~zip_reader() = default;

// A seek past the end is reported as a truncated archive, since the offsets come from the
// archive's own records. Other exceptions of the file pass through unchanged.
void zip_reader::read_at(uint64_t offset, void* buffer, std::size_t size) {
    try {
        m_file->seek(offset, m_abort);
    } catch (const exception_io_seek_out_of_range&) {
        damaged("Truncated ZIP archive");
    }
    read_exact(buffer, size);
}

// Reads on from the current file position; load_entry relies on this to fetch the name directly
// after the header.
void zip_reader::read_exact(void* buffer, std::size_t size) {
    if (m_file->read(buffer, size, m_abort) != size) damaged("Truncated ZIP archive");
}

// Scans backwards in windows. For a file of 3000 bytes they cover 1972 to 3000, 948 to 1976 and 0
// to 952. The result 0 means not found, so a signature at the very start of the file counts as
// none.
uint64_t zip_reader::find_signature(uint32_t signature) {
    const uint64_t size = m_file->get_size(m_abort);
    if (size == filesize_invalid) damaged("ZIP archive of unknown size");
    // The min keeps the subtraction from wrapping for files shorter than the span: 200000 bytes
    // give 68928, 1000 bytes give 0.
    const uint64_t area_start = size - std::min(end_search_span, size);
    if (size - area_start < 4) return 0;
    uint8_t window[search_window];
    uint64_t window_end = size;
    for (;;) {
        const uint64_t start =
            window_end - area_start >= search_window ? window_end - search_window : area_start;
        const std::size_t length = static_cast<std::size_t>(window_end - start);
        m_file->seek(start, m_abort);
        if (m_file->read(window, length, m_abort) != length) return 0;
        // The record nearest the end of the file wins.
        for (std::size_t i = length - 4 + 1; i-- > 0;) {
            if (get32(window + i) == signature) return start + i;
        }
        if (start == area_start) return 0;
        // Windows overlap by four bytes, so a signature across their border
        // is seen.
        window_end = start + 4;
    }
}

void zip_reader::find_end_records() {
    uint64_t end_position;
    uint64_t entries_here, entries_total, disk, directory_disk;
    // The ZIP64 locator is looked for first, because the ordinary end record of such an archive
    // may hold only overflow markers. When it is found, the ordinary record is not consulted.
    const uint64_t locator = find_signature(sig_zip64_locator);
    if (locator != 0) {
        m_zip64 = true;
        // Takes the first 16 of the locator's 20 bytes; the 64-bit position of the end record is
        // at offset 8.
        uint8_t loc[16];
        read_at(locator, loc, sizeof loc);
        uint8_t rec[zip64_end_size];
        // The locator records where the end record stood when the archive
        // was written. Data glued in front later moves it, and the record's
        // true place (before the locator) then gives the shift below.
        end_position = get64(loc + 8);
        const uint64_t size = m_file->get_size(m_abort);
        bool recorded_holds_it = false;
        // The position comes from the archive, so it is tested in an order that cannot wrap before
        // anything is read there. An unusable one leads to the search in front of the locator
        // instead of an error.
        if (end_position <= size && size - end_position >= sizeof rec) {
            read_at(end_position, rec, sizeof rec);
            recorded_holds_it = get32(rec) == sig_zip64_end;
        }
        if (!recorded_holds_it) {
            if (locator < sizeof rec) damaged("Damaged ZIP64 end record");
            end_position = locator - sizeof rec;
            read_at(end_position, rec, sizeof rec);
            if (get32(rec) != sig_zip64_end) damaged("Damaged ZIP64 end record");
        }
        disk = get32(rec + 16);
        directory_disk = get32(rec + 20);
        entries_here = get64(rec + 24);
        entries_total = get64(rec + 32);
        m_directory_size = get64(rec + 40);
        m_directory_offset = get64(rec + 48);
        m_comment_length = 0;
    } else {
        end_position = find_signature(sig_end);
        if (end_position == 0) damaged("Not a ZIP archive");
        uint8_t rec[22];
        read_at(end_position, rec, sizeof rec);
        disk = get16(rec + 4);
        directory_disk = get16(rec + 6);
        entries_here = get16(rec + 8);
        entries_total = get16(rec + 10);
        m_directory_size = get32(rec + 12);
        m_directory_offset = get32(rec + 16);
        m_comment_length = get16(rec + 20);
    }
    // Differing entry counts or a disk number other than 0 mean that the directory is spread over
    // several disks.
    if (entries_here != entries_total || disk != 0 || directory_disk != 0) damaged("Unsupported ZIP archive");
    // The second comparison runs only when the first shows that the directory fits before the end
    // record, so its subtraction cannot wrap. Together they keep the shift computed below from
    // going negative.
    if (m_directory_size > end_position || m_directory_offset > end_position - m_directory_size)
        damaged("Damaged ZIP archive");
    m_entry_count = entries_total;
    // The directory ends where the end record begins, so whatever the recorded size and offset do
    // not account for lies in front. With the end record at 1500, a size of 100 and an offset of
    // 1200, 200 bytes precede the archive, and the directory starts at file offset 1400.
    m_bytes_before = end_position - m_directory_size - m_directory_offset;
    m_directory_position = m_directory_offset;
    m_entry_index = 0;
    // An archive without entries fails here: no central header stands at the
    // directory offset.
    load_entry();
    m_entry_valid = true;
}

// Parses the header at m_directory_position into a local entry, then the name if wanted, then the
// extra fields, which may replace sizes, offset and name.
void zip_reader::load_entry(zcl::string_base* name) {
    const uint64_t header = m_bytes_before + m_directory_position;
    uint8_t h[46];
    read_at(header, h, sizeof h);
    if (get32(h) != sig_central) damaged("Damaged ZIP central directory");
    zip_entry_info e;
    e.version_made_by = get16(h + 4);
    e.version_needed = get16(h + 6);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.dos_datetime = get32(h + 12);
    e.crc32 = get32(h + 16);
    e.compressed_size = get32(h + 20);
    e.uncompressed_size = get32(h + 24);
    e.name_length = get16(h + 28);
    e.extra_length = get16(h + 30);
    e.comment_length = get16(h + 32);
    e.disk_number_start = get16(h + 34);
    e.internal_attributes = get16(h + 36);
    e.external_attributes = get32(h + 38);
    uint64_t local_offset = get32(h + 42);

    uint32_t name_crc = 0;
    if (name != nullptr && e.name_length == 0) {
        // No bytes to read or decode; an empty vector has no storage to pass.
        name->set_bounded("");
    } else if (name != nullptr) {
        std::vector<uint8_t> raw(e.name_length);
        // The name directly follows the fixed header, so no seek is needed here. The extra field
        // below does seek, as the name may have been skipped.
        read_exact(raw.data(), raw.size());
        // Taken over the raw bytes, before decoding, because the Unicode Path field holds the CRC
        // of the name as stored in the header.
        name_crc = zcl::crc32_update(0, raw.data(), raw.size());
        e.name_has_nul = std::memchr(raw.data(), 0, raw.size()) != nullptr;
        decode_name(raw.data(), raw.size(), e, *name);
    }
    if (e.extra_length > 4) {
        std::vector<uint8_t> extra(e.extra_length);
        read_at(header + sizeof h + e.name_length, extra.data(), extra.size());
        std::size_t consumed = 0;
        // More than four bytes must be left, so the id and size are always within the buffer. A
        // size that runs past the end moves consumed beyond it and ends the walk.
        while (4 + consumed < extra.size()) {
            const uint16_t id = get16(&extra[consumed]);
            const std::size_t data_size = get16(&extra[consumed + 2]);
            const std::size_t data = consumed + 4;
            if (id == extra_zip64) {
                const std::size_t data_end = std::min(data + data_size, extra.size());
                std::size_t p = data;
                // The field holds values only for those header fields that carry the marker, in
                // this fixed order. If the uncompressed size and the offset are marked but the
                // compressed size is 1000, the first 8 bytes go to the uncompressed size and the
                // next 8 to the offset.
                for (uint64_t* value : {&e.uncompressed_size, &e.compressed_size, &local_offset}) {
                    if (*value != in_zip64_field) continue;
                    if (p + 8 > data_end) damaged("Damaged ZIP64 extra field");
                    *value = get64(&extra[p]);
                    p += 8;
                }
                // A ZIP64 field ends the walk, so a Unicode Path field after it
                // is never seen.
                break;
            }
            if (id == extra_unicode_path && name != nullptr) {
                // One version byte, four bytes of CRC and at least one byte of name. This and the
                // bounds check must precede the reads below.
                if (data_size < 6) damaged("Damaged ZIP Unicode Path field");
                if (data + data_size > extra.size()) damaged("Damaged ZIP Unicode Path field");
                if (extra[data] != 1) damaged("Unsupported ZIP Unicode Path field");
                const uint32_t crc = get32(&extra[data + 1]);
                const char* text = reinterpret_cast<const char*>(&extra[data + 5]);
                const std::size_t length = data_size - 5;
                if (!zcl::utf8_is_valid(text, length)) damaged("Invalid UTF-8 in ZIP Unicode Path field");
                // A name rewritten by a tool that did not know the field
                // no longer matches it; the header's name is then the truth.
                if (crc == name_crc) name->set_bounded(text, length);
            }
            consumed = data + data_size;
        }
    }
    // Stored only after all parsing has succeeded, so an exception leaves the former header and
    // local offset in place.
    m_entry = e;
    m_local_header_offset = local_offset;
}

// At the last entry it returns false and leaves the cursor and name untouched.
bool zip_reader::next_entry(zcl::string_base* name) {
    if (!m_entry_valid || m_entry_index + 1 >= m_entry_count) return false;
    // Must run before load_entry replaces m_entry, since the lengths of the current header give
    // the distance to the next. A name of 8 and an extra field of 24 bytes put it 46 + 8 + 24 = 78
    // bytes further on.
    m_directory_position +=
        46 + uint64_t(m_entry.name_length) + m_entry.extra_length + m_entry.comment_length;
    ++m_entry_index;
    load_entry(name);
    return true;
}

// Searches from the first entry whatever the cursor's position, so the first of several equal
// names wins. After a miss the saved index and position are put back and the header is read again.
bool zip_reader::locate(const char* name) {
    const uint64_t saved_index = m_entry_index;
    const uint64_t saved_position = m_directory_position;
    m_entry_index = 0;
    m_directory_position = m_directory_offset;
    zcl::stringLite candidate;
    load_entry(&candidate);
    for (;;) {
        if (zcl::stricmp_ascii_equal(candidate.c_str(), name)) return true;
        throw_exception_aborted(m_abort);
        if (!next_entry(&candidate)) break;
    }
    m_entry_index = saved_index;
    m_directory_position = saved_position;
    load_entry();
    return false;
}

void zip_reader::choose(const char* name) {
    if (name != nullptr) {
        if (!locate(name)) throw exception_io_not_found();
        return;
    }
    zcl::stringLite candidate;
    load_entry(&candidate);
    for (;;) {
        // A name without a dot is accepted at once; otherwise the text from the last dot on must
        // differ from ".txt".
        const char* dot = std::strrchr(candidate.c_str(), '.');
        if (dot == nullptr || zcl::stricmp_utf8(dot, ".txt") != 0) return;
        throw_exception_aborted(m_abort);
        if (!next_entry(&candidate)) damaged("No playable file in ZIP archive");
    }
}

t_filetimestamp zip_reader::entry_timestamp() {
    // In the time word, 0x6C20 gives 27680 >> 11 = 13 hours, 865 & 0x3F = 33 minutes and 0
    // seconds. Seconds are stored halved, so odd ones cannot occur.
    const uint32_t time = m_entry.dos_datetime & 0xFFFF;
    const uint32_t date = m_entry.dos_datetime >> 16;
    std::tm t{};
    t.tm_sec = static_cast<int>((time & 0x1F) * 2);
    t.tm_min = static_cast<int>((time >> 5) & 0x3F);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
    // The stored year counts from 1980 and tm_year from 1900: 45 becomes 125, the year 2025.
    t.tm_year = static_cast<int>(date >> 9) + 80;
    // Lets mktime decide whether daylight saving time applied, as the DOS fields do not say.
    t.tm_isdst = -1;
    // Fields out of range are a failed conversion, never a date normalised
    // into another one.
    const bool valid =
        t.tm_sec < 60 && t.tm_min < 60 && t.tm_hour < 24 && t.tm_mday >= 1 && t.tm_mon >= 0 && t.tm_mon < 12;
    if (valid) {
        const std::time_t seconds = std::mktime(&t);
        if (seconds != std::time_t(-1)) {
            const t_filetimestamp result = filetime_from_unix(seconds, 0);
            if (result != 0) return result;
        }
    }
    return m_file->get_timestamp(m_abort);
}

// Builds the stream in a local pointer and hands it to m_open last. The previous entry is closed
// first, so after a failed check no entry is open.
void zip_reader::open_entry() {
    throw_exception_aborted(m_abort);
    if (!m_entry_valid) throw zcl::exception_invalid_params();
    close_entry();
    uint8_t h[30];
    read_at(m_bytes_before + m_local_header_offset, h, sizeof h);
    if (get32(h) != sig_local) damaged("Damaged ZIP local header");
    const uint32_t flags = get16(h + 6);
    const uint32_t method = get16(h + 8);
    const uint32_t crc = get32(h + 14);
    const uint32_t compressed = get32(h + 18);
    const uint32_t uncompressed = get32(h + 22);
    const uint32_t name_length = get16(h + 26);
    const uint32_t extra_length = get16(h + 28);
    if (method != m_entry.method) damaged("Damaged ZIP local header");
    if (method != zip_method_stored && method != zip_method_deflate && method != zip_method_deflate64)
        damaged("Unsupported ZIP compression method");
    // With a data descriptor the sizes and CRC follow the data and the local header need not hold
    // them, so only the central values are used.
    if (!(flags & flag_data_descriptor)) {
        const auto matches = [](uint32_t local, uint64_t central) {
            return local == in_zip64_field || local == central;
        };
        if (crc != m_entry.crc32 || !matches(compressed, m_entry.compressed_size) ||
            !matches(uncompressed, m_entry.uncompressed_size))
            damaged("Damaged ZIP local header");
    }
    if (name_length != m_entry.name_length) damaged("Damaged ZIP local header");

    auto stream = std::make_unique<entry_stream>();
    stream->method = method;
    // Uses the local header's own extra length, which may differ from the central one. For a
    // header at 0 with a name of 8 and an extra field of 28 bytes, the data starts at 30 + 8 + 28
    // = 66.
    stream->data_start = m_local_header_offset + sizeof h + name_length + extra_length;
    stream->data_position = stream->data_start;
    stream->remaining_compressed = m_entry.compressed_size;
    stream->remaining_uncompressed = m_entry.uncompressed_size;
    if (method == zip_method_deflate) {
        stream->input.resize(input_block);
        // Raw Deflate: no zlib header in ZIP entries.
        const int result = inflateInit2(&stream->z, -15);
        // Lack of memory says nothing about the archive and is kept apart from exception_io_data.
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK) damaged("Cannot start Deflate decoding");
        stream->stream_initialised = true;
    } else if (method == zip_method_stored) {
        stream->input.resize(input_block);
    }
    m_open = std::move(stream);
}

void zip_reader::close_entry() {
    m_open.reset();
}

uint64_t zip_reader::data_offset() const {
    if (!m_open) throw zcl::exception_invalid_params();
    return m_bytes_before + m_open->data_start;
}

std::size_t zip_reader::read(void* buffer, std::size_t bytes) {
    if (!m_open || m_open->method == zip_method_deflate64) throw zcl::exception_invalid_params();
    entry_stream& s = *m_open;
    if (bytes == 0) return 0;
    // Never asks for more than the recorded size still allows, so the output stops there whatever
    // the compressed data holds.
    const std::size_t size =
        static_cast<std::size_t>(std::min<uint64_t>(std::min(bytes, chunk_size), s.remaining_uncompressed));
    // Also reached by the first read of an empty entry, whose CRC is checked here.
    if (size == 0) {
        verify_complete();
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const std::size_t n = read_stored_or_deflated(out, size);
    s.crc = zcl::crc32_update(s.crc, out, n);
    // Checked before the last block is returned: on a mismatch the read throws instead, and
    // extract does not pass that block to its consumer.
    if (s.remaining_uncompressed == 0) verify_complete();
    return n;
}

// Either fills all of size or throws; read limits size to the bytes still expected.
std::size_t zip_reader::read_stored_or_deflated(uint8_t* out, std::size_t size) {
    entry_stream& s = *m_open;
    std::size_t filled = 0;
    while (filled < size) {
        throw_exception_aborted(m_abort);
        if (s.input_position == s.input_length && s.remaining_compressed > 0) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<uint64_t>(input_block, s.remaining_compressed));
            // Seeks on every refill, so other reads from m_file between two calls do no harm.
            read_at(m_bytes_before + s.data_position, s.input.data(), n);
            s.data_position += n;
            s.remaining_compressed -= n;
            s.input_position = 0;
            s.input_length = n;
        }
        if (s.method == zip_method_deflate) {
            s.z.next_in = s.input.data() + s.input_position;
            s.z.avail_in = static_cast<uInt>(s.input_length - s.input_position);
            s.z.next_out = out + filled;
            s.z.avail_out = static_cast<uInt>(size - filled);
            // Called even when no input is left, because zlib may still hold output that did not
            // fit into an earlier buffer.
            const int result = inflate(&s.z, Z_SYNC_FLUSH);
            const std::size_t produced = (size - filled) - s.z.avail_out;
            // zlib reports what it left unused: with 16384 bytes loaded and 1000 remaining, the
            // next call starts at 15384.
            s.input_position = s.input_length - s.z.avail_in;
            filled += produced;
            s.remaining_uncompressed -= produced;
            if (result == Z_STREAM_END) {
                if (s.remaining_uncompressed != 0) damaged("ZIP entry shorter than recorded");
                break;
            }
            // Z_BUF_ERROR: no progress possible, the compressed data ran out.
            if (result != Z_OK) damaged("Damaged Deflate data in ZIP entry");
        } else {
            const std::size_t available = s.input_length - s.input_position;
            // A refill was tried above, so an empty buffer means the recorded compressed data is
            // used up while output is still due.
            if (available == 0) damaged("ZIP entry shorter than recorded");
            const std::size_t take = std::min(available, size - filled);
            std::memcpy(out + filled, s.input.data() + s.input_position, take);
            s.input_position += take;
            filled += take;
            s.remaining_uncompressed -= take;
        }
    }
    return filled;
}

// The expected CRC comes from m_entry, not from the stream, so the cursor must stay on the opened
// entry until its data has been consumed.
void zip_reader::verify_complete() {
    entry_stream& s = *m_open;
    if (s.verified) return;
    if (s.crc != m_entry.crc32) damaged("CRC mismatch in ZIP entry");
    s.verified = true;
}

void zip_reader::extract(const consumer& fn) {
    if (!m_open) throw zcl::exception_invalid_params();
    if (m_open->method == zip_method_deflate64) {
        extract_deflate64(fn);
        return;
    }
    std::vector<uint8_t> chunk(chunk_size);
    for (;;) {
        const std::size_t n = read(chunk.data(), chunk.size());
        if (n > 0) fn(chunk.data(), n);
        // An entry of exactly 65536 bytes takes a second read, which returns 0 and ends the loop;
        // one of 100000 bytes ends after the block of 34464.
        if (n < chunk.size()) break;
    }
}

// Both callbacks catch exceptions and keep them until inflate64_back has returned, so none unwinds
// through the decoder. The consumer receives blocks before the CRC is known; a mismatch shows only
// after the last one.
void zip_reader::extract_deflate64(const consumer& fn) {
    entry_stream& s = *m_open;
    std::vector<uint8_t> input(deflate64_input_block);
    std::exception_ptr input_failure, consumer_failure;
    bool overrun = false;
    uint64_t delivered = 0;
    const inflate64_input in = [&](const uint8_t*& data) -> std::size_t {
        // Returning 0 stands both for the end of the data and for a failure; input_failure tells
        // them apart afterwards.
        if (s.remaining_compressed == 0) return 0;
        const std::size_t n =
            static_cast<std::size_t>(std::min<uint64_t>(deflate64_input_block, s.remaining_compressed));
        try {
            throw_exception_aborted(m_abort);
            read_at(m_bytes_before + s.data_position, input.data(), n);
        } catch (...) {
            input_failure = std::current_exception();
            return 0;
        }
        s.data_position += n;
        s.remaining_compressed -= n;
        // Points into the one buffer that the next call overwrites, so a block is valid only until
        // then.
        data = input.data();
        return n;
    };
    const inflate64_output out = [&](const uint8_t* data, std::size_t size) -> int {
        // Output beyond the recorded size is refused before anyone holds it,
        // so a crafted stream cannot fill memory or the disc.
        if (size > m_entry.uncompressed_size - delivered) {
            overrun = true;
            return 1;
        }
        delivered += size;
        s.crc = zcl::crc32_update(s.crc, data, size);
        try {
            fn(data, size);
        } catch (...) {
            consumer_failure = std::current_exception();
            return 1;
        }
        return 0;
    };
    const int result = inflate64_back(in, out);
    // Abort and stored exceptions come before the decoder's result: a callback that stops early
    // can make that result look like damaged data and hide the real cause.
    throw_exception_aborted(m_abort);
    if (input_failure) std::rethrow_exception(input_failure);
    if (consumer_failure) std::rethrow_exception(consumer_failure);
    if (overrun) damaged("ZIP entry longer than recorded");
    if (result != Z_OK && result != Z_STREAM_END) damaged("Damaged Deflate64 data in ZIP entry");
    if (delivered != m_entry.uncompressed_size) damaged("ZIP entry shorter than recorded");
    s.remaining_uncompressed = 0;
    verify_complete();
}

} // namespace tamberlyne_io
