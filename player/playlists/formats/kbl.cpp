// Reading and writing KBL files (see kbl.h for the layout).
#include "player/playlists/formats/kbl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/filesystems/relative_path_filesystem.h"
#include "player/metadb/metadb_info_record.h"
#include "player/playlists/text_playlists.h"
#include "sdk/filesystem/archive/unpacker.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/file_info_readonly_base.h"
#include "sdk/service/console.h"

using namespace tamberlyne_io;

namespace kbl {

namespace {

// Bits of an item's flags word. The reader acts on info, relative, browse and extra; it ignores
// the two unmarked bits, which write() sets, and the remaining bits up to 255. For an item with
// both records and a relative path, write() stores 1 + 16 + 4 + 64 + 2 = 87.
constexpr uint32_t flag_info = 1, flag_relative = 2, flag_browse = 4, flag_info_unmarked = 16,
                   flag_browse_unmarked = 64, flag_extra = 128;
constexpr auto entry_type = playlist_loader_callback::entry_from_playlist;

// ---- Reading ----

// The file read through a buffer of its own, unless it lies in memory.
class input {
public:
    // An empty m_buffer stands for direct reading: read and skip test it to choose between the
    // buffer and the file. A failed allocation is tried again at half the size, from 512 KiB down
    // to 1 KiB, and only then reported.
    input(file& f, abort_callback& abort) : m_file(f), m_abort(abort) {
        if (f.is_in_memory()) return;
        // A smaller buffer when memory is short only costs more reads.
        for (std::size_t size = 512 * 1024; size >= 1024 && m_buffer.empty(); size /= 2) {
            try {
                m_buffer.resize(size);
            } catch (const std::bad_alloc&) {
            }
        }
        if (m_buffer.empty()) throw std::bad_alloc();
    }

    void read(void* out, std::size_t bytes) {
        if (m_buffer.empty()) {
            m_file.read_object(out, bytes, m_abort);
            return;
        }
        auto* to = static_cast<uint8_t*>(out);
        while (bytes > 0) {
            // The buffer is refilled only once it is used up, so one request may be joined from
            // several fills. A fill of no bytes means that the file ended inside a value, and the
            // read fails instead of returning part of it.
            if (m_at == m_end) {
                m_at = 0;
                m_end = m_file.read(m_buffer.data(), m_buffer.size(), m_abort);
                if (m_end == 0) throw exception_io_data_truncation();
            }
            const std::size_t n = std::min(bytes, m_end - m_at);
            std::memcpy(to, m_buffer.data() + m_at, n);
            m_at += n, to += n, bytes -= n;
        }
    }
    // Reads what it can; fewer bytes only at the end of the file.
    std::size_t read_some(void* out, std::size_t bytes) {
        try {
            read(out, bytes);
            return bytes;
        } catch (const exception_io_data_truncation&) {
            return 0;
        }
    }
    void skip(uint64_t bytes) {
        if (m_buffer.empty()) {
            m_file.skip_object(bytes, m_abort);
            return;
        }
        // The file's own position is at the end of the buffered data, so the buffered bytes are
        // passed over first and only the rest is skipped in the file. With 100 bytes left in the
        // buffer, skip(250) skips 150 in the file, and the next read refills.
        const uint64_t buffered = std::min<uint64_t>(bytes, m_end - m_at);
        m_at += std::size_t(buffered);
        if (bytes > buffered) m_file.skip_object(bytes - buffered, m_abort);
    }
    uint32_t u32() {
        // Put together byte by byte, so the value is taken as little-endian whatever the host's
        // order.
        uint8_t b[4];
        read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() {
        // The low half is read in a statement of its own because the operands of | may be
        // evaluated in either order.
        const uint64_t low = u32();
        return low | uint64_t(u32()) << 32;
    }
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double f64() {
        const uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    GUID guid() {
        GUID value;
        read(&value, sizeof value);
        return value;
    }

private:
    file& m_file;
    abort_callback& m_abort;
    std::vector<uint8_t> m_buffer;
    std::size_t m_at = 0, m_end = 0;
};

// The fixed part of an info record.
struct record_head {
    double length = 0;
    replaygain_record gain;
    uint32_t words = 0;
};

// Whether the index words describe fields inside the pool (see kbl.h's
// layout: M, T, 2M+V+1, M pairs, V, V value offsets, T pairs).
bool info_index_valid(const uint32_t* w, uint64_t count, uint64_t pool) {
    // Sums are formed in 64 bits so that huge counts from the file cannot wrap past a bound. With
    // one field of two values and one info pair, the field takes words 3 and 4, the value count is
    // word 5 and the value offsets are words 6 and 7; word 2 must then be 8 - 3 = 5, and the info
    // pair ends at 10, which must equal count.
    if (count < 3) return false;
    const uint64_t m = w[0], t = w[1];
    uint64_t at = 3, last_first = 0;
    for (uint64_t i = 0; i < m; ++i, at += 2) {
        if (at + 2 > count) return false;
        const uint64_t first = w[at];
        // First-value indexes start at 0 and may not fall, since info_view takes a field's number
        // of values as the difference to the next field's index. Equal neighbours are accepted and
        // mean a field with no stored value.
        if (i == 0 ? first != 0 : first < last_first) return false;
        // It is enough that an offset lies inside the pool: read_body has checked that the pool's
        // last byte is a terminator, so a string that starts inside also ends inside.
        if (w[at + 1] >= pool) return false;
        last_first = first;
    }
    if (at + 1 > count) return false;
    const uint64_t v = w[at++];
    // The last field's values run from its first index up to v, so v may not be smaller; and
    // without fields there is nothing that values could belong to.
    if (v < last_first || (m == 0 && v != 0)) return false;
    if (at + v > count) return false;
    for (uint64_t i = 0; i < v; ++i)
        if (w[at + i] >= pool) return false;
    at += v;
    if (w[2] != at - 3) return false;
    if (at + 2 * t > count) return false;
    for (uint64_t i = 0; i < 2 * t; ++i)
        if (w[at + i] >= pool) return false;
    return at + 2 * t == count;
}

// A read-only file_info over checked index words and the pool; lives only
// during the call it is handed to.
class info_view final : public file_info_readonly_base {
public:
    // The words must have passed info_index_valid, because nothing is checked here. m_v is located
    // through m_m and must stay declared after it, as members are initialised in order of
    // declaration. The view keeps a reference to head and bare pointers to the rest, so all three
    // must outlive it.
    info_view(const record_head& head, const uint32_t* words, const char* pool)
        : file_info_readonly_base("KBL info view"), m_head(head), m_words(words), m_pool(pool), m_m(words[0]),
          m_t(words[1]), m_v(words[3 + 2 * m_m]) {}

    double get_duration() const override { return m_head.length; }
    replaygain_record load_replaygain() const override { return m_head.gain; }
    std::size_t count_meta_fields() const override { return m_m; }
    const char* meta_field_name_at(std::size_t i) const override { return m_pool + m_words[4 + 2 * i]; }
    std::size_t count_meta_values(std::size_t i) const override {
        // A field without stored values shows one empty value, in step with meta_value_at below
        // and with write_info, which stores an empty string in that case.
        const std::size_t n = stored_values(i);
        return n == 0 ? 1 : n;
    }
    const char* meta_value_at(std::size_t i, std::size_t j) const override {
        if (j >= stored_values(i)) return "";
        return m_pool + m_words[4 + 2 * m_m + first_value(i) + j];
    }
    std::size_t count_info_fields() const override { return m_t; }
    const char* info_field_name_at(std::size_t i) const override { return m_pool + m_words[tech(i)]; }
    const char* info_value_at(std::size_t i) const override { return m_pool + m_words[tech(i) + 1]; }

private:
    std::size_t first_value(std::size_t i) const { return m_words[3 + 2 * i]; }
    std::size_t stored_values(std::size_t i) const {
        // The last field has no successor and is bounded by the total instead. With first indexes
        // 0 and 2 and three values in all, field 0 has 2 - 0 = 2 values and field 1 has 3 - 2 = 1.
        return (i + 1 < m_m ? first_value(i + 1) : m_v) - first_value(i);
    }
    // The info pairs lie behind the three leading words, two words per field, the value count and
    // the value offsets.
    std::size_t tech(std::size_t i) const { return 4 + 2 * m_m + m_v + 2 * i; }

    const record_head& m_head;
    const uint32_t* m_words;
    const char* m_pool;
    const std::size_t m_m, m_t, m_v;
};

class reader {
public:
    reader(const std::optional<std::string>& base, file& f, playlist_loader_callback& callback,
           abort_callback& abort, const std::optional<std::string>& origin)
        : m_base(base), m_origin(origin), m_file(f), m_callback(callback), m_abort(abort) {}

    ~reader() {
        // Items are counted as dropped only when there is an origin, so it can be dereferenced
        // here.
        if (m_dropped)
            console_broadcast(("Playlist " + *m_origin + ": " + std::to_string(m_dropped) +
                               " items pointing outside its server were left out")
                                  .c_str());
    }

    // After the header.
    void read_body(bool chunked) {
        m_size = m_file.get_size(m_abort);
        input in(m_file, m_abort);
        // Both are optional sides of the callback. With m_combined each item goes out in one call;
        // failing that, m_records takes the info records, and with neither the plain callback gets
        // them as views.
        m_callback.service_query_t(m_records);
        m_callback.service_query_t(m_combined);
        if (chunked) read_chunks(in);
        const uint32_t pool = in.u32();
        // Tested before the resize, so that a damaged count in a file of known size is refused
        // instead of asking for up to 4 GiB.
        if (m_size != filesize_invalid && pool > m_size)
            throw exception_io_data("KBL string pool larger than the file");
        m_pool.resize(pool);
        in.read(m_pool.data(), pool);
        // Strings are handed on as bare pointers into the pool, so this last terminator is what
        // bounds them. An empty pool passes, but then an item fails at its path offset, which
        // leaves only an empty playlist.
        if (pool > 0 && m_pool.back() != 0)
            throw exception_io_data("KBL string pool does not end its last string");
        const uint32_t count = in.u32();
        for (uint32_t i = 0; i < count; ++i)
            read_item(in);
    }

private:
    void read_chunks(input& in) {
        // A part is an id, a size, flags and then size bytes of content. The end mark is an id
        // alone, so it has to be tested before a size is read.
        for (;;) {
            const GUID id = in.guid();
            if (id == chunk_end) return;
            const uint32_t size = in.u32();
            const uint32_t flags = in.u32();
            const bool critical = flags & 1;
            uint32_t used = 0;
            if (id == chunk_base_levels && m_base) {
                // Four bytes are taken from the part here; with a smaller size, size - used below
                // would wrap around to a huge skip.
                if (size < 4) throw exception_io_data_truncation();
                m_base = base_path_up(*m_base, in.u32());
                used = 4;
            } else if (id != chunk_marker && critical) {
                throw exception_io_data("KBL file with a critical part this reader does not know");
            }
            in.skip(size - used);
        }
    }

    record_head read_head(input& in) {
        record_head head;
        head.length = in.f64();
        head.gain.album_gain = in.f32();
        head.gain.track_gain = in.f32();
        head.gain.album_peak = in.f32();
        head.gain.track_peak = in.f32();
        head.words = in.u32();
        // A word takes 4 bytes, so a count above a quarter of the file's size cannot be true and
        // is refused before read_words makes room for it.
        if (head.words < 3 || (m_size != filesize_invalid && head.words > m_size / 4))
            throw exception_io_data("KBL info record of a bad size");
        return head;
    }

    // Reads the words of a record into the shared buffer and checks them.
    const uint32_t* read_words(input& in, uint32_t count) {
        // Grows to a power of two and shrinks again when far too big, so that
        // one odd record does not keep a large buffer for the whole read.
        std::size_t want = 1;
        while (want < count)
            want *= 2;
        if (m_words.size() < count || m_words.size() / 4 > count) m_words.resize(want);
        in.read(m_words.data(), std::size_t(count) * 4);
        if (!info_index_valid(m_words.data(), count, m_pool.size()))
            throw exception_io_data("KBL info record with inconsistent fields");
        // This points into the one buffer that all records share. The next call overwrites it, so
        // a view on these words must be done with before another record is read.
        return m_words.data();
    }

    std::string item_path(uint32_t flags, const char* stored) {
        if (!(flags & flag_relative)) {
            // A portable installation keeps the files near it relative to
            // itself, however the playlist stored them.
            zcl::stringLite portable;
            if (portable_path_convert(stored, portable)) return portable.c_str();
            return stored;
        }
        if (!m_base) throw exception_io_data("KBL item relative to nothing");
        // Backslashes become slashes first, so that paths stored in either style resolve alike.
        std::string relative = stored;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        zcl::stringLite resolved;
        if (!filesystem::g_relative_path_parse(relative.c_str(), m_base->c_str(), resolved))
            throw exception_io_data("KBL item whose relative path does not resolve");
        return resolved.c_str();
    }

    void read_item(input& in) {
        throw_exception_aborted(m_abort);
        const uint32_t flags = in.u32();
        if (flags > 255) throw exception_io_data("KBL item with unknown flags");
        const uint32_t offset = in.u32();
        if (offset >= m_pool.size()) throw exception_io_data("KBL item path outside the string pool");
        const uint32_t subsong = in.u32();
        const std::string path = item_path(flags, m_pool.data() + offset);

        // A refused item is still read to its end below. Items carry no overall length, so the
        // next one can be found only by passing through all fields of this one; that is why the
        // branches skip data instead of returning.
        const bool deliver =
            !m_origin || tamberlyne_playlists::remote_playlist_entry_allowed(m_origin->c_str(), path.c_str());
        if (!deliver) ++m_dropped;
        metadb_handle_ptr handle;
        if (deliver) m_callback.handle_create(handle, playable_location(path.c_str(), subsong));

        if (m_combined.is_valid()) {
            read_item_combined(in, flags, deliver ? handle : metadb_handle_ptr(), deliver);
            return;
        }

        t_filestats stats;
        stats.m_size = filesize_invalid;
        stats.m_timestamp = 0;
        if (flags & flag_info) {
            stats.m_size = in.u64();
            stats.m_timestamp = in.u64();
            const record_head head = read_head(in);
            // A delivered item leads to one entry call: with its info when the record is there and
            // wanted, through on_entry otherwise. Its browse info, if any, follows that call, so
            // the receiver already knows the handle.
            if (deliver && m_callback.want_info(handle, entry_type, stats, false)) {
                const info_view view(head, read_words(in, head.words), m_pool.data());
                if (m_records.is_valid())
                    m_records->on_entry_info_v2(handle, entry_type, metadb_info_record_create(view, stats),
                                                m_abort);
                else
                    m_callback.on_entry_info(handle, entry_type, stats, view, false);
            } else {
                in.skip(uint64_t(head.words) * 4);
                if (deliver) m_callback.on_entry(handle, entry_type, stats, false);
            }
        } else if (deliver) {
            m_callback.on_entry(handle, entry_type, stats, false);
        }
        if (flags & flag_browse) {
            const t_filetimestamp time = in.u64();
            const record_head head = read_head(in);
            if (deliver && m_callback.want_browse_info()) {
                const info_view view(head, read_words(in, head.words), m_pool.data());
                m_callback.on_browse_info(handle, view, time);
            } else {
                in.skip(uint64_t(head.words) * 4);
            }
        }
        // The extra value belongs to callbacks this program does not have.
        if (flags & flag_extra) in.skip(8);
    }

    // The same fields for a receiver that takes an entry with its records in
    // one call; records it does not want are skipped, and then the extra
    // value, which belongs with them, is not passed on either.
    void read_item_combined(input& in, uint32_t flags, const metadb_handle_ptr& handle, bool deliver) {
        metadb_info_container::ptr info, browse;
        bool declined = false;
        if (flags & flag_info) {
            t_filestats stats;
            stats.m_size = in.u64();
            stats.m_timestamp = in.u64();
            const record_head head = read_head(in);
            if (deliver && m_callback.want_info(handle, entry_type, stats, false)) {
                const info_view view(head, read_words(in, head.words), m_pool.data());
                info = metadb_info_record_create(view, stats);
            } else {
                in.skip(uint64_t(head.words) * 4);
                declined = true;
            }
        }
        if (flags & flag_browse) {
            const t_filetimestamp time = in.u64();
            const record_head head = read_head(in);
            if (deliver && m_callback.want_browse_info()) {
                const info_view view(head, read_words(in, head.words), m_pool.data());
                t_filestats stats;
                // The file keeps only a time for a browse record, so the size in its stats is
                // marked as unknown.
                stats.m_size = filesize_invalid;
                stats.m_timestamp = time;
                browse = metadb_info_record_create(view, stats);
            } else {
                in.skip(uint64_t(head.words) * 4);
                declined = true;
            }
        }
        uint64_t extra = 0;
        // The value is read even when it is then set to zero, because the next item starts right
        // behind it.
        if (flags & flag_extra) extra = in.u64();
        if (declined) extra = 0;
        if (deliver) m_combined->on_entry_records(handle, entry_type, info, browse, false, extra);
    }

    std::optional<std::string> m_base;
    const std::optional<std::string> m_origin;
    file& m_file;
    playlist_loader_callback& m_callback;
    abort_callback& m_abort;
    service_ptr_t<playlist_loader_callback_v2> m_records;
    service_ptr_t<playlist_loader_callback_v3> m_combined;
    t_filesize m_size = filesize_invalid;
    std::vector<char> m_pool;
    std::vector<uint32_t> m_words;
    std::size_t m_dropped = 0;
};

// ---- Writing ----

// The string pool with its dedupe tables.
class string_pool {
public:
    std::string bytes;

    // Paths are never shared: two items rarely have the same path.
    uint32_t add(const char* text, std::size_t length) {
        // Offsets have 32 bits in the file. The sum, terminator included, is formed in 64 bits and
        // tested before anything is appended, so a failure leaves the pool as it was.
        const uint64_t offset = bytes.size();
        if (offset + length + 1 > UINT32_MAX) throw zcl::exception_overflow();
        bytes.append(text, length);
        bytes += '\0';
        return uint32_t(offset);
    }

    struct slot {
        uint32_t hash = 0, offset = 0, length = 0;
        bool used = false;
    };
    uint32_t add_shared(std::vector<slot>& table, const char* text) {
        const std::size_t length = std::strlen(text);
        const uint32_t hash = string_hash(text, length);
        // There is one slot per masked hash and no probing. The mask needs a table whose size is a
        // power of two, and a string that lands in a taken slot replaces its entry. If the
        // replaced string comes again it is stored a second time, which costs space but still
        // gives a right offset.
        slot& s = table[hash & (table.size() - 1)];
        // used tells a fresh slot from an empty string, as both have hash 0 and length 0; without
        // it the first empty string would get offset 0, where the pool's first string starts. The
        // bytes are compared because different strings can share a hash, all the more since long
        // ones are only sampled.
        if (s.used && s.hash == hash && s.length == length &&
            std::memcmp(bytes.data() + s.offset, text, length) == 0)
            return s.offset;
        s = {hash, add(text, length), uint32_t(length), true};
        return s.offset;
    }

    // With a table for each kind of string, the many values cannot push the field names out of
    // their slots.
    std::vector<slot> meta_names = std::vector<slot>(128), meta_values = std::vector<slot>(4096),
                      info_names = std::vector<slot>(256), info_values = std::vector<slot>(1024);
};

class output {
public:
    std::vector<uint8_t> bytes;
    output() { bytes.reserve(256 * 1024); }
    void u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
};

uint32_t fit32(uint64_t value) {
    if (value > UINT32_MAX) throw zcl::exception_overflow();
    return uint32_t(value);
}

void write_info(output& out, string_pool& pool, const file_info& info) {
    const uint64_t m = info.count_meta_fields(), t = info.count_info_fields();
    uint64_t v = 0;
    // A field without values counts as one, for the empty string written for it below. The same
    // rule has to hold here, in the first-value indexes and in the value list, or the reader's
    // check of the index fails.
    for (std::size_t i = 0; i < m; ++i)
        v += std::max<uint64_t>(info.count_meta_values(i), 1);
    const replaygain_record gain = info.load_replaygain();
    out.f64(info.get_duration());
    out.f32(gain.album_gain);
    out.f32(gain.track_gain);
    out.f32(gain.album_peak);
    out.f32(gain.track_peak);
    // For two fields, one with two values and one with none, and one info pair, v is 3: the record
    // has 4 + 4 + 3 + 2 = 13 words, the third word is 4 + 3 + 1 = 8, and the first-value indexes
    // are 0 and 2.
    out.u32(fit32(4 + 2 * m + v + 2 * t));
    out.u32(fit32(m));
    out.u32(fit32(t));
    out.u32(fit32(2 * m + v + 1));
    uint32_t first = 0;
    for (std::size_t i = 0; i < m; ++i) {
        out.u32(first);
        out.u32(pool.add_shared(pool.meta_names, info.meta_field_name_at(i)));
        // This cannot wrap: v has passed fit32 as part of the sums above, and first ends at v.
        first += uint32_t(std::max<std::size_t>(info.count_meta_values(i), 1));
    }
    out.u32(uint32_t(v));
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t n = info.count_meta_values(i);
        if (n == 0) out.u32(pool.add_shared(pool.meta_values, ""));
        for (std::size_t j = 0; j < n; ++j)
            out.u32(pool.add_shared(pool.meta_values, info.meta_value_at(i, j)));
    }
    for (std::size_t i = 0; i < t; ++i) {
        out.u32(pool.add_shared(pool.info_names, info.info_field_name_at(i)));
        out.u32(pool.add_shared(pool.info_values, info.info_value_at(i)));
    }
}

// A path relative to the program folder is stored in its absolute form.
std::string absolute_form(const char* path) {
    zcl::stringLite out;
    if (file_relative_to_file_url(path, out)) return out.c_str();
    return path;
}

void write_out(file& f, const void* data, std::size_t size, abort_callback& abort) {
    constexpr std::size_t slice = 128 * 1024;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The last slice takes what is left, so 300 KiB go out as 128, 128 and 44, each write with the
    // abort callback. Empty data writes nothing.
    for (std::size_t at = 0; at < size; at += slice)
        f.write(bytes + at, std::min(slice, size - at), abort);
}

} // namespace

uint32_t string_hash(const char* text, std::size_t length) {
    // Unsigned bytes, so that characters above 127 add the same value whether or not plain char is
    // signed.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t h = uint32_t(length);
    // Up to 31 bytes the step is 1 and every byte counts. Longer strings are sampled backwards
    // from the end: 100 bytes give step 4 and 25 bytes read. The loop's bound keeps the unsigned
    // index from falling below zero.
    const std::size_t step = (length >> 5) + 1;
    for (std::size_t i = length; i >= step; i -= step)
        h ^= (h << 5) + (h >> 2) + bytes[i - 1];
    return h;
}

std::string base_path_up(const std::string& base, uint32_t n) {
    if (n == 0) return base;
    std::size_t cut = base.find_last_of("/\\");
    if (cut == std::string::npos) return base;
    // The top: the server's root after "scheme://host/", or "/" of a local path.
    std::size_t top = 0;
    if (const std::size_t scheme = base.find("://"); scheme != std::string::npos) {
        const std::size_t root = base.find_first_of("/\\", scheme + 3);
        top = root == std::string::npos ? base.size() : root;
    } else {
        top = base.find_first_of("/\\");
    }
    for (uint32_t i = 0; i < n && cut > top; ++i) {
        const std::size_t up = base.find_last_of("/\\", cut - 1);
        if (up == std::string::npos || up < top) break;
        cut = up;
    }
    return base.substr(0, cut + 1) + "dummy.kbl";
}

std::optional<std::string> remote_origin(const char* path, const file_ptr& f) {
    if (!path) return std::nullopt;
    // A valid file is asked first; the path decides when there is no file or the file does not
    // call itself remote.
    if ((f.is_valid() && f->is_remote()) || filesystem::g_is_remote(path)) return std::string(path);
    return std::nullopt;
}

void read(const std::optional<std::string>& base, const file_ptr& f, playlist_loader_callback& callback,
          abort_callback& abort, bool unpack, const std::optional<std::string>& origin) {
    uint8_t header[16] = {};
    try {
        f->read_object(header, sizeof header, abort);
    } catch (const exception_io_data&) {
        // A file too short for a header does not fail here. What was read of it is cleared, and
        // the comparisons below decide.
        std::memset(header, 0, sizeof header);
    }
    const bool plain = std::memcmp(header, plain_header, 16) == 0;
    const bool chunked = std::memcmp(header, chunked_header, 16) == 0;
    if (!plain && !chunked) {
        if (!unpack) throw exception_io_data("Not a KBL file");
        file_ptr unpacked;
        probe_file_with_services(unpacked, f, abort);
        // Unpacking is tried once: the inner call passes false, so content that is again no KBL
        // file throws. The origin is handed on unchanged, and the unpacked items are held to the
        // same server as the packed file.
        read(base, unpacked, callback, abort, false, origin);
        return;
    }
    reader(base, *f, callback, abort, origin).read_body(chunked);
}

void write(const char* path, const file_ptr& f, bool relative, const metadb_handle_list_t& handles,
           abort_callback& abort) {
    if (!path && f.is_empty()) throw zcl::exception_invalid_params();
    file_ptr target = f;
    if (target.is_empty()) filesystem::g_open(target, path, open_mode_write_new, abort);
    // Without a path there is nothing to be relative to, so base stays null and the paths are
    // stored in absolute form even when relative is set.
    const char* base = relative ? path : nullptr;

    string_pool pool;
    // The items are built in memory because the pool stands before them in the file and is
    // complete only after the last item has added its strings.
    output items;
    items.u32(fit32(handles.get_count()));
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        throw_exception_aborted(abort);
        const playable_location& location = handles[i]->get_location();
        // Taken once per item, so that the flags written first and the records written after them
        // describe the same state.
        const metadb_v2_rec_t records = handles[i]->get_record();
        // Records made here never report the container's mark.
        uint32_t flags = 0;
        if (records.info.is_valid()) flags |= flag_info | flag_info_unmarked;
        if (records.infoBrowse.is_valid()) flags |= flag_browse | flag_browse_unmarked;
        zcl::stringLite relative_form;
        std::string stored = location.get_path();
        if (base && filesystem::g_relative_path_create(stored.c_str(), base, relative_form)) {
            stored = relative_form.c_str();
            flags |= flag_relative;
        } else {
            stored = absolute_form(stored.c_str());
        }
        items.u32(flags);
        items.u32(pool.add(stored.data(), stored.size()));
        items.u32(location.get_subsong());
        // The order is the one read_item expects: flags, path offset and subsong, then size, time
        // and record for the info, and for the browse info a time and a record with no size.
        if (records.info.is_valid()) {
            items.u64(records.info->stats().m_size);
            items.u64(records.info->stats().m_timestamp);
            write_info(items, pool, records.info->info());
        }
        if (records.infoBrowse.is_valid()) {
            items.u64(records.infoBrowse->stats().m_timestamp);
            write_info(items, pool, records.infoBrowse->info());
        }
    }

    // Output starts only here, so an abort or an overflow while the items are built comes before
    // the first byte is written. The pool's size goes between the header and the pool, where
    // read_body looks for it.
    output head;
    head.bytes.assign(plain_header, plain_header + 16);
    head.u32(fit32(pool.bytes.size()));
    write_out(*target, head.bytes.data(), head.bytes.size(), abort);
    write_out(*target, pool.bytes.data(), pool.bytes.size(), abort);
    write_out(*target, items.bytes.data(), items.bytes.size(), abort);
}

} // namespace kbl
