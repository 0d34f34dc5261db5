/*
 * Packs a track info record into one heap block and reads it back through plain pointers.
 * copy_from walks the source twice, first to add up the bytes and then to fill the block, so both
 * walks must visit the same fields in the same order. The block holds the optional name index, the
 * meta entries, the info entries, the arrays of value pointers and finally the texts. The
 * accessors only follow pointers set by the last copy_from. find_meta_field searches the index if
 * there is one and otherwise leaves the work to the base class.
 */
#include "sdk/metadb/file_info_compact.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "foundation/zcl/exceptions.h"

namespace {

// Sorted in strcmp order (unsigned bytes) for the binary search.
const char* const meta_names[32] = {
    "ALBUM",       "ALBUM ARTIST", "ARTIST",      "Album",       "Album Artist", "Artist",
    "COMMENT",     "Comment",      "DATE",        "DISCNUMBER",  "Date",         "Discnumber",
    "GENRE",       "Genre",        "TITLE",       "TOTALTRACKS", "TRACKNUMBER",  "Title",
    "TotalTracks", "Totaltracks",  "TrackNumber", "Tracknumber", "album",        "album artist",
    "artist",      "comment",      "date",        "discnumber",  "genre",        "title",
    "totaltracks", "tracknumber",
};
// Must stay in strcmp order as well, since lookup searches it the same way; "codec" precedes
// "codec_profile" because a prefix sorts first.
const char* const info_names[9] = {"bitrate",  "bitspersample", "channels", "codec", "codec_profile",
                                   "encoding", "samplerate",    "tagtype",  "tool"};

// Returns the table's own pointer, which has static lifetime, so copy_from can store it without
// copying the text.
template <std::size_t N> const char* lookup(const char* const (&table)[N], const char* name) {
    auto it = std::lower_bound(std::begin(table), std::end(table), name,
                               [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    // lower_bound gives the first entry not less than name, which need not be a match: "Year"
    // lands on "album", because 'Y' sorts before 'a', and the strcmp turns that into null.
    return (it != std::end(table) && std::strcmp(*it, name) == 0) ? *it : nullptr;
}

// Independent of the locale; bytes outside 'A' to 'Z', including all of a UTF-8 multibyte
// sequence, pass through unchanged.
unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Counted texts, ASCII case ignored, a prefix first. The index is sorted and
// searched with this one order.
int compare_nocase(const char* a, std::size_t a_len, const char* b, std::size_t b_len) {
    const std::size_t n = std::min(a_len, b_len);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = ascii_lower(static_cast<unsigned char>(a[i]));
        const unsigned char y = ascii_lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // Reached when the common part is equal, so length decides: "Artist" against "ARTISTS" agrees
    // over six bytes and gives -1.
    return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

// Rounds up to a multiple of eight: 21 index slots take 84 bytes and become 88, while 88 stays 88.
std::size_t round_up8(std::size_t n) {
    return (n + 7) & ~std::size_t(7);
}

} // namespace

const char* file_info_const_impl::well_known_meta_name(const char* name) {
    return lookup(meta_names, name);
}
const char* file_info_const_impl::well_known_info_name(const char* name) {
    return lookup(info_names, name);
}

const char* file_info_const_impl::meta_field_name_at(std::size_t index) const {
    return m_meta[index].name;
}

std::size_t file_info_const_impl::count_meta_values(std::size_t index) const {
    return std::size_t(m_meta[index].count);
}

// Neither index is range-checked. With a count of 1 the union holds the text itself and
// value_index is ignored; with any other count it holds an array, so a field without values must
// not be asked for one.
const char* file_info_const_impl::meta_value_at(std::size_t index, std::size_t value_index) const {
    const meta_entry& e = m_meta[index];
    return e.count == 1 ? e.value : e.values[value_index];
}

const char* file_info_const_impl::info_field_name_at(std::size_t index) const {
    return m_info[index].name;
}

const char* file_info_const_impl::info_value_at(std::size_t index) const {
    return m_info[index].value;
}

std::size_t file_info_const_impl::find_meta_field(const char* name, std::size_t name_length) const {
    if (!m_index) return file_info::find_meta_field(name, name_length);
    // The length is an upper limit: the name ends at its terminator or after name_length bytes,
    // whichever comes first.
    const std::size_t wanted = strnlen(name, name_length);
    // Half-open range over ranks in m_index, not over field positions; lo == hi means that no name
    // matched.
    std::size_t lo = 0, hi = m_meta_count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const char* stored = m_meta[m_index[mid]].name;
        const int c = compare_nocase(stored, std::strlen(stored), name, wanted);
        // Translates the rank back to the field's position in m_meta, which is what the other
        // accessors expect.
        if (c == 0) return m_index[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return field_not_found;
}

void file_info_const_impl::copy_from(const file_info& source) {
    if (&source == this) return;
    // Both counts are narrowed before anything is touched, so an overflow leaves the record as it
    // was.
    const uint32_t m = zcl::checked_narrow(uint64_t(source.count_meta_fields()));
    const uint32_t n_info = zcl::checked_narrow(uint64_t(source.count_info_fields()));

    // Name lookups of the sizing pass, kept for the filling pass while they fit.
    constexpr std::size_t remembered = 64;
    // One sequence of results shared by meta names and then info names. Null is a valid result
    // here, meaning the name is not in the table, so the running number and not the pointer tells
    // whether a result was kept.
    std::array<const char*, remembered> known{};
    std::size_t lookups = 0;
    auto remember = [&](const char* found) {
        if (lookups < remembered) known[lookups] = found;
        ++lookups;
    };

    // The index is padded to eight bytes so that the entries after it stay
    // aligned for their pointers.
    const std::size_t index_bytes = m > index_threshold ? round_up8(4 * std::size_t(m)) : 0;
    const std::size_t meta_bytes = sizeof(meta_entry) * m;
    const std::size_t info_bytes = sizeof(info_entry) * n_info;
    std::size_t array_bytes = 0, text_bytes = 0;
    // Sizing pass. Every byte that put_text or the value arrays use below has to be counted here,
    // because the filling pass does no bounds checks; the source must not change in between.
    for (uint32_t i = 0; i < m; ++i) {
        const char* name = source.meta_field_name_at(i);
        const char* found = well_known_meta_name(name);
        remember(found);
        if (!found) text_bytes += std::strlen(name) + 1;
        const std::size_t values = source.count_meta_values(i);
        // A single value sits in the entry itself; three values need three pointers, 24 bytes
        // where pointers take eight.
        if (values != 1) array_bytes += sizeof(const char*) * values;
        for (std::size_t v = 0; v < values; ++v)
            text_bytes += std::strlen(source.meta_value_at(i, v)) + 1;
    }
    for (uint32_t i = 0; i < n_info; ++i) {
        const char* name = source.info_field_name_at(i);
        const char* found = well_known_info_name(name);
        remember(found);
        if (!found) text_bytes += std::strlen(name) + 1;
        text_bytes += std::strlen(source.info_value_at(i)) + 1;
    }

    const std::size_t total = index_bytes + meta_bytes + info_bytes + array_bytes + text_bytes;
    // A record without any fields needs no bytes, so nothing is allocated and base stays null.
    std::unique_ptr<char[]> block(total ? new char[total] : nullptr);
    char* base = block.get();
    // With 8-byte pointers, 21 meta and 3 info fields put the meta entries at 88, the info entries
    // at 88 + 504 = 592 and the arrays at 592 + 48 = 640. Texts come last because they need no
    // alignment.
    auto* index = reinterpret_cast<uint32_t*>(base);
    auto* meta = reinterpret_cast<meta_entry*>(base + index_bytes);
    auto* info = reinterpret_cast<info_entry*>(base + index_bytes + meta_bytes);
    auto* arrays = reinterpret_cast<const char**>(base + index_bytes + meta_bytes + info_bytes);
    char* texts = base + index_bytes + meta_bytes + info_bytes + array_bytes;

    // Copies the text with its terminator to the cursor, moves the cursor past it and returns
    // where the copy starts.
    auto put_text = [&texts](const char* text) {
        const std::size_t len = std::strlen(text) + 1;
        std::memcpy(texts, text, len);
        const char* stored = texts;
        texts += len;
        return stored;
    };

    std::size_t lookup_no = 0;
    // Has to be called once per field in the order of the sizing pass, as the results are matched
    // by number alone. With 60 meta and 10 info fields, the first four info names are remembered
    // and the last six are searched again.
    auto known_name = [&](const char* name, bool is_meta) {
        const std::size_t at = lookup_no++;
        if (at < remembered) return known[at];
        return is_meta ? well_known_meta_name(name) : well_known_info_name(name);
    };

    for (uint32_t i = 0; i < m; ++i) {
        const char* name = source.meta_field_name_at(i);
        const char* found = known_name(name, true);
        meta_entry& e = meta[i];
        e.name = found ? found : put_text(name);
        const std::size_t values = source.count_meta_values(i);
        e.count = values;
        if (values == 1) {
            e.value = put_text(source.meta_value_at(i, 0));
        } else {
            // Zero values take an (empty) array too: only one value is inline.
            e.values = arrays;
            for (std::size_t v = 0; v < values; ++v)
                arrays[v] = put_text(source.meta_value_at(i, v));
            arrays += values;
        }
    }
    for (uint32_t i = 0; i < n_info; ++i) {
        const char* name = source.info_field_name_at(i);
        const char* found = known_name(name, false);
        info[i].name = found ? found : put_text(name);
        info[i].value = put_text(source.info_value_at(i));
    }

    // Sorting has to wait until the entries are filled, since the comparison reads their names.
    // Only the positions are sorted; the entries keep the source's field order.
    if (index_bytes) {
        std::iota(index, index + m, 0u);
        std::sort(index, index + m, [meta](uint32_t a, uint32_t b) {
            return compare_nocase(meta[a].name, std::strlen(meta[a].name), meta[b].name,
                                  std::strlen(meta[b].name)) < 0;
        });
    }

    m_length = source.get_duration();
    m_replaygain = source.load_replaygain();
    // Frees the previous block, so texts handed out from it earlier become invalid. Moving the
    // unique_ptr does not move the memory, so meta, info and index still point into the block now
    // owned.
    m_block = std::move(block);
    m_block_size = total;
    m_meta_count = m;
    m_info_count = n_info;
    m_meta = m ? meta : nullptr;
    m_info = n_info ? info : nullptr;
    m_index = index_bytes ? index : nullptr;
}
