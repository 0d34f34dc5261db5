#include "player/metadb/metadb_info_blob.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "sdk/service/exceptions.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t header_size = 24;
// Stands for an empty value, which the layout cannot hold as an empty string.
constexpr char empty_value_marker = 0x1A;

int fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    return static_cast<signed char>(c);
}

template <typename T> void put(std::vector<uint8_t>& out, T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void put_text(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

std::vector<std::size_t> sorted_indices(std::size_t count, const auto& name_of) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const char* na = name_of(a);
        const char* nb = name_of(b);
        return metadb_info_name_compare(na, std::strlen(na), nb, std::strlen(nb)) < 0;
    });
    return order;
}

// metadb_info_name_compare of a stored name, which ends at its zero byte,
// and a counted name that holds none: the search compares this way at every
// step, so the stored name is neither measured first nor checked against a
// length at every byte.
int compare_stored(const char* stored, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // A stored name that ends here gives 0, which differs from every
        // byte of name.
        const int a = fold(static_cast<unsigned char>(stored[i]));
        const int b = fold(static_cast<unsigned char>(name[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    // name ended: equal when the stored one ends too, else its next byte
    // against the end (bytes from 0x80 up sort below it).
    const int a = fold(static_cast<unsigned char>(stored[length]));
    return a == 0 ? 0 : a < 0 ? -1 : 1;
}

std::size_t find_sorted(const char* const* names, std::size_t count, const char* name, std::size_t length) {
    length = name ? ::strnlen(name, length) : 0;
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = compare_stored(names[mid], name, length);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return field_not_found;
}

// The ends of the strings of a text, in order: the offsets of its zero
// bytes, found sixteen bytes at a time. Every string of a record is short, so
// one look at a block finds several, where measuring each string on its own
// would start over at every one.
class string_ends {
public:
    string_ends(const char* text, std::size_t size) : m_text(text), m_size(size) {}

    // The offset of the next zero byte; false when no zero byte is left.
    bool next(std::size_t& at) {
        while (m_zeros == 0) {
            if (m_next >= m_size) return false;
            load();
        }
        at = m_base + static_cast<std::size_t>(std::countr_zero(m_zeros));
        m_zeros &= m_zeros - 1;
        return true;
    }

private:
    static constexpr std::size_t block = 16;

    void load() {
        m_base = m_next;
        const std::size_t left = m_size - m_base;
#ifdef __SSE2__
        if (left >= block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + m_base));
            m_zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
            m_next = m_base + block;
            return;
        }
#endif
        // The last bytes (or every block without SSE2), one at a time, so
        // that nothing past the text is read.
        const std::size_t n = std::min(left, block);
        m_zeros = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (m_text[m_base + i] == 0) m_zeros |= uint32_t{1} << i;
        m_next = m_base + n;
    }

    const char* const m_text;
    const std::size_t m_size;
    std::size_t m_base = 0; // where the block of m_zeros starts
    std::size_t m_next = 0; // where the next block starts
    uint32_t m_zeros = 0;   // the zero bytes of the block not yet handed out
};

} // namespace

int metadb_info_name_compare(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
    for (std::size_t i = 0;; ++i) {
        const int ca = i < a_length ? fold(static_cast<unsigned char>(a[i])) : 0;
        const int cb = i < b_length ? fold(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

void metadb_info_blob_write(const file_info& info, std::vector<uint8_t>& out) {
    const replaygain_record rg = info.load_replaygain();
    put(out, info.get_duration());
    put(out, rg.album_gain);
    put(out, rg.track_gain);
    put(out, rg.album_peak);
    put(out, rg.track_peak);

    for (std::size_t i : sorted_indices(info.count_meta_fields(),
                                        [&](std::size_t n) { return info.meta_field_name_at(n); })) {
        const char* name = info.meta_field_name_at(i);
        if (*name == 0) continue;
        put_text(out, name);
        for (std::size_t v = 0, n = info.count_meta_values(i); v < n; ++v) {
            const char* value = info.meta_value_at(i, v);
            if (*value == 0) {
                out.push_back(empty_value_marker);
                out.push_back(0);
            } else {
                put_text(out, value);
            }
        }
        out.push_back(0);
    }
    out.push_back(0);

    for (std::size_t i : sorted_indices(info.count_info_fields(),
                                        [&](std::size_t n) { return info.info_field_name_at(n); })) {
        const char* name = info.info_field_name_at(i);
        const char* value = info.info_value_at(i);
        if (*name == 0 || *value == 0) continue;
        put_text(out, name);
        put_text(out, value);
    }
    out.push_back(0);
}

file_info_readonly::file_info_readonly() : file_info_readonly_base("file_info_readonly::verboten") {}

void file_info_readonly::reset() {
    m_length = 0;
    m_replaygain = replaygain_record{};
    m_block = nullptr;
    m_owned.clear();
    m_nameCount = 0;
    m_metaCount = 0;
}

bool file_info_readonly::load(const void* blob, std::size_t size) {
    measured walked;
    if (!measure(blob, size, walked)) {
        reset();
        return false;
    }
    m_owned.resize(walked.names + (walked.text + sizeof(const char*) - 1) / sizeof(const char*));
    place(blob, walked, m_owned.data());
    return true;
}

void file_info_readonly::load_or_throw(const void* blob, std::size_t size) {
    if (!load(blob, size)) throw tamberlyne_io::exception_io_data();
}

bool file_info_readonly::measure(const void* blob, std::size_t size, measured& out) {
    const auto* bytes = static_cast<const char*>(blob);
    if (size <= header_size || bytes[size - 1] != 0) return false;
    // The text ends with a NUL, so every string read below is terminated
    // inside it. It is walked once, noting where each name starts.
    const char* const source = bytes + header_size;
    string_ends ends(source, size - header_size);
    // Kept per thread, as records are read on many threads at once.
    thread_local std::vector<std::size_t> offsets;
    offsets.clear();
    // Where the next string starts; next puts it in at and tells whether
    // it is empty, or answers false when the text holds no further string.
    std::size_t start = 0;
    bool empty = false;
    auto next = [&](std::size_t& at) {
        std::size_t zero;
        if (!ends.next(zero)) return false;
        at = start;
        empty = zero == start;
        start = zero + 1;
        return true;
    };
    std::size_t name;
    std::size_t meta = 0;
    for (;;) {
        if (!next(name)) return false;
        if (empty) break;
        offsets.push_back(name);
        ++meta;
        for (std::size_t value;;) {
            if (!next(value)) return false;
            if (empty) break;
        }
    }
    for (;;) {
        if (!next(name)) return false;
        if (empty) break;
        std::size_t value;
        if (!next(value)) return false;
        offsets.push_back(name);
    }
    out.names = offsets.size();
    out.meta = meta;
    out.text = size - header_size;
    out.offsets = offsets.data();
    return true;
}

void file_info_readonly::read_header(const void* blob) {
    const auto* bytes = static_cast<const char*>(blob);
    std::memcpy(&m_length, bytes, 8);
    std::memcpy(&m_replaygain.album_gain, bytes + 8, 4);
    std::memcpy(&m_replaygain.track_gain, bytes + 12, 4);
    std::memcpy(&m_replaygain.album_peak, bytes + 16, 4);
    std::memcpy(&m_replaygain.track_peak, bytes + 20, 4);
}

void file_info_readonly::place(const void* blob, const measured& walked, void* storage) {
    read_header(blob);
    auto** names = static_cast<const char**>(storage);
    char* text = reinterpret_cast<char*>(names + walked.names);
    std::memcpy(text, static_cast<const char*>(blob) + header_size, walked.text);
    for (std::size_t i = 0; i < walked.names; ++i)
        names[i] = text + walked.offsets[i];
    m_block = names;
    m_nameCount = walked.names;
    m_metaCount = walked.meta;
}

std::size_t file_info_readonly::count_meta_values(std::size_t index) const {
    std::size_t n = 0;
    for (const char* v = m_block[index] + std::strlen(m_block[index]) + 1; *v; v += std::strlen(v) + 1)
        ++n;
    return n;
}

const char* file_info_readonly::meta_value_at(std::size_t index, std::size_t value_index) const {
    const char* v = m_block[index] + std::strlen(m_block[index]) + 1;
    for (std::size_t i = 0; i < value_index; ++i)
        v += std::strlen(v) + 1;
    return is_empty_value(v) ? "" : v;
}

const char* file_info_readonly::info_value_at(std::size_t index) const {
    return m_block[m_metaCount + index] + std::strlen(m_block[m_metaCount + index]) + 1;
}

std::size_t file_info_readonly::find_meta_field(const char* name, std::size_t name_length) const {
    return find_sorted(m_block, m_metaCount, name, name_length);
}

std::size_t file_info_readonly::find_info_field(const char* name, std::size_t name_length) const {
    return find_sorted(m_block + m_metaCount, count_info_fields(), name, name_length);
}

void file_info_readonly::copy_from(const file_info&) {
    verboten();
}
void file_info_readonly::copy_meta_fields_from(const file_info&) {
    verboten();
}
void file_info_readonly::copy_info_fields_from(const file_info&) {
    verboten();
}
