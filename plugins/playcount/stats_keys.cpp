// The key mappings. Each feeds MD5 with 32-bit little-endian units: every
// value's code points lower-cased and ended by a 0 unit, 0xFFFFFFFF between
// the parts, and the length in 75ths of a second where the tags alone may
// not tell tracks apart. Keys stored by older versions depend on every unit,
// so the streams must never change.
#include "plugins/playcount/stats_keys.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "sdk/service/md5_hasher.h"

namespace playcount {

namespace {

constexpr uint32_t separator_unit = 0xFFFFFFFF;
// The fields that stand for the artist, the first present one counting.
constexpr const char* artist_fields[] = {"album artist", "artist", "composer", "performer"};

class key_stream {
public:
    void unit(uint32_t u) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void separator() { unit(separator_unit); }
    // An invalid sequence ends the value where it starts: what follows it
    // cannot be read as characters.
    void value(const char* text) {
        for (;;) {
            uint32_t cp = 0;
            const std::size_t used = zcl::utf8_decode(text, cp);
            if (used == 0) break;
            unit(uCharLower(cp));
            text += used;
        }
        unit(0);
    }
    // False when the track has no such field.
    bool field(const file_info& info, const char* name) {
        const std::size_t index = info.find_meta_field(name, std::strlen(name));
        if (index == field_not_found) return false;
        const std::size_t n = info.count_meta_values(index);
        for (std::size_t i = 0; i < n; ++i)
            value(info.meta_value_at(index, i));
        return true;
    }
    void length(double seconds) { unit(seconds > 0 ? static_cast<uint32_t>(std::lround(seconds * 75)) : 0); }

    uint64_t finish(md5_hasher& hasher) const {
        const md5_hasher_result digest = hasher.process_single(m_bytes.data(), m_bytes.size());
        uint64_t lo = 0, hi = 0;
        for (int i = 7; i >= 0; --i) {
            lo = (lo << 8) | digest[i];
            hi = (hi << 8) | digest[8 + i];
        }
        return lo ^ hi;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Value value_index of the field with its leading '0' characters skipped
// (so "0" and "000" become the empty text); null when the field has fewer
// values.
const char* number_value(const file_info& info, const char* name, std::size_t value_index) {
    const std::size_t index = info.find_meta_field(name, std::strlen(name));
    if (index == field_not_found || info.count_meta_values(index) <= value_index) return nullptr;
    const char* text = info.meta_value_at(index, value_index);
    while (*text == '0')
        ++text;
    return text;
}

// A disc number of 1 is left out, so that tagging a single-disc album with
// its disc number keeps its keys.
void disc_part(key_stream& s, const char* disc) {
    if (disc && std::strcmp(disc, "1") != 0) {
        s.value(disc);
        s.separator();
    }
}

const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == '|' || *p == ':') name = p + 1;
    return name;
}

void title_part(key_stream& s, const file_info& info, const playable_location& location, bool no_artist) {
    if (s.field(info, "title")) {
        if (no_artist) s.length(info.get_duration());
        return;
    }
    // Without a title the file name stands in; the folder stays out so that
    // moving the file keeps its key.
    s.value(file_name_of(location.get_path()));
    s.length(info.get_duration());
}

template <key_variant V> service_ptr_t<metadb_index_client> create_mapping() {
    return service_ptr_t<metadb_index_client>(new service_impl_t<stats_mapping>(V));
}

const mapping_row g_mapping_table[] = {
    {playcount_index_id, &create_mapping<key_variant::a>},
    {playcount_index_id_alt1, &create_mapping<key_variant::b>},
    {playcount_index_id_alt2, &create_mapping<key_variant::c>},
};

service_ptr_t<metadb_index_client> g_active_mapping;

} // namespace

stats_mapping::stats_mapping(key_variant variant) : m_variant(variant), m_hasher(std_api_get<md5_hasher>()) {}

uint64_t stats_mapping::hash_of_track(const file_info& info, const playable_location& location) {
    key_stream s;
    bool no_artist = true;
    for (const char* name : artist_fields) {
        if (s.field(info, name)) {
            no_artist = false;
            break;
        }
    }
    s.separator();
    const bool album_present = s.field(info, "album");
    s.separator();
    s.field(info, "date");
    s.separator();

    switch (m_variant) {
    case key_variant::a:
        if (const char* track = album_present ? number_value(info, "tracknumber", 0) : nullptr) {
            s.value(track);
            s.separator();
            disc_part(s, number_value(info, "discnumber", 0));
        }
        title_part(s, info, location, no_artist);
        break;
    case key_variant::c:
        if (const char* track = album_present ? number_value(info, "tracknumber", 0) : nullptr) {
            s.value(track);
            s.separator();
            disc_part(s, number_value(info, "discnumber", 0));
            s.value(track);
            if (no_artist) s.length(info.get_duration());
        } else {
            title_part(s, info, location, no_artist);
        }
        break;
    case key_variant::b:
        if (const char* track = album_present ? number_value(info, "tracknumber", 1) : nullptr) {
            disc_part(s, number_value(info, "discnumber", 1));
            s.value(track);
            if (no_artist) s.length(info.get_duration());
        } else {
            title_part(s, info, location, no_artist);
        }
        break;
    }
    return s.finish(*m_hasher);
}

const mapping_row* mapping_table(std::size_t& count) {
    count = std::size(g_mapping_table);
    return g_mapping_table;
}

const mapping_row* find_mapping(const GUID& index_id) {
    for (const mapping_row& row : g_mapping_table)
        if (row.index_id == index_id) return &row;
    return nullptr;
}

service_ptr_t<metadb_index_client> active_mapping() {
    return g_active_mapping;
}

void set_active_mapping(service_ptr_t<metadb_index_client> mapping) {
    g_active_mapping = std::move(mapping);
}

std::optional<uint64_t> key_for_handle(metadb_handle& handle) {
    if (g_active_mapping.is_empty()) return std::nullopt;
    return key_for_handle(handle, *g_active_mapping);
}

std::optional<uint64_t> key_for_handle(metadb_handle& handle, metadb_index_client& mapping) {
    metadb_info_container::ptr record;
    if (!handle.get_info_ref(record) || record.is_empty()) return std::nullopt;
    return mapping.hash_of_track(record->info(), handle.get_location());
}

t_playback_stats stats_for_handle(metadb_handle& handle) {
    const std::optional<uint64_t> key = key_for_handle(handle);
    if (!key) return {};
    return read_stats_record(*std_api_get<metadb_index_manager>(), playcount_index_id, *key);
}

} // namespace playcount
