// Start-up imports of the older statistics forms and the migration of the
// earlier mappings' indexes.
#include "plugins/playcount/stats_legacy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "foundation/zcl/guid.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_op.h"
#include "sdk/config/cfg_var.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/ui/popup_message.h"

namespace playcount {

namespace {

// Folds three older stores of play statistics into the current index at start-up: two
// configuration variables, a binary file in the profile folder, and the indexes of the other key
// mappings. Each import pairs old records with track handles or keys and merges them through one
// write batch. A source is erased only after its batch has committed. Keys come from
// key_for_handle, which yields none until a mapping is active, so the mapping has to be selected
// before any of the imports runs.
constexpr GUID legacy_var_32 = {0xF894CAB8, 0x9501, 0x4EFA, {0x89, 0x1F, 0xF5, 0x51, 0x65, 0x0F, 0x66, 0xC2}};
constexpr GUID legacy_var_40 = {0xF75AA85D, 0xAB96, 0x41BE, {0xB1, 0x86, 0x84, 0x52, 0xCE, 0xA6, 0xF2, 0xC0}};
constexpr GUID file_version_1 = {
    0x22A7D447, 0xDA5C, 0x42F5, {0x9E, 0x1A, 0x5D, 0xD9, 0xDE, 0x85, 0xA8, 0x12}};
constexpr GUID file_version_2 = {
    0xF67999FE, 0xCA4D, 0x4384, {0x9B, 0xE8, 0x43, 0xC1, 0xA3, 0x9F, 0x1D, 0x3A}};

constexpr const char* stats_file_name = "PlaybackStatistics.dat";
constexpr const char* imported_suffix = ".imported";

// The variables keep what no track matched, so those statistics outlive the
// next configuration save.
config_blob_value g_legacy_32(legacy_var_32);
config_blob_value g_legacy_40(legacy_var_40);

// The record size doubles as the name of the store. Any size other than 32 selects the 40-byte
// variable, so callers must pass one of the two.
config_blob_value& legacy_variable(std::size_t record_size) {
    return record_size == 32 ? g_legacy_32 : g_legacy_40;
}

// Zero means the time is not known, and a plain minimum would let it win: 0 and 700 give 700, 500
// and 700 give 500, two zeros stay 0.
uint64_t earlier_set(uint64_t a, uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// Starts at the last byte so that the first one ends up lowest: 01 02 followed by six zeros gives
// 513. Shifting keeps the result independent of the host's byte order and of the alignment of p.
// The caller guarantees eight readable bytes.
uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The casts come before the shifts because a uint8_t promotes to int, where a byte of 0x80 or more
// moved up by 24 does not fit.
uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads little-endian fields, throwing when the data ends first.
class byte_reader {
public:
    // Keeps a reference, so the vector must outlive the reader and stay unchanged while pointers
    // from take are in use.
    explicit byte_reader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    const uint8_t* take(std::size_t n) {
        // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
        // around the check. m_pos never passes the size, which keeps the difference from going
        // below zero. With 10 bytes and m_pos 8, take(4) finds 2 < 4 and throws without moving the
        // position.
        if (m_bytes.size() - m_pos < n) throw tamberlyne_io::exception_io_data_truncation();
        const uint8_t* p = m_bytes.data() + m_pos;
        m_pos += n;
        return p;
    }
    uint32_t u32() { return get_u32(take(4)); }
    uint64_t u64() { return get_u64(take(8)); }

private:
    const std::vector<uint8_t>& m_bytes;
    std::size_t m_pos = 0;
};

// The first three fields are little-endian numbers and the last eight bytes are copied as they
// stand, so 78 56 34 12 at the start becomes Data1 0x12345678. Needs 16 readable bytes.
GUID guid_from_bytes(const uint8_t* p) {
    GUID g;
    g.Data1 = get_u32(p);
    g.Data2 = static_cast<uint16_t>(p[4] | p[5] << 8);
    g.Data3 = static_cast<uint16_t>(p[6] | p[7] << 8);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // No value means the file could not be opened. An empty file gives an empty vector instead,
    // which the parser then rejects as truncated.
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void console_line(const std::string& text) {
    console_broadcast(("Playback statistics: " + text).c_str());
}

} // namespace

// A track can appear more than once, for instance when it is in the library and in two playlists.
// Callers that add counts have to drop the repeats themselves.
std::vector<metadb_handle_ptr> library_and_playlist_tracks() {
    std::vector<metadb_handle_ptr> out;
    metadb_handle_list_t library;
    library_manager::get()->get_all_items(library);
    for (std::size_t i = 0; i < library.get_count(); ++i)
        out.push_back(library[i]);
    service_ptr_t<playlist_manager> playlists;
    // The playlist service is optional here; without it the result is just the library.
    if (std_api_try_get(playlists)) {
        class collect : public playlist_enum_callback {
        public:
            explicit collect(std::vector<metadb_handle_ptr>& to) : m_to(to) {}
            bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
                m_to.push_back(handle);
                return true;
            }

        private:
            std::vector<metadb_handle_ptr>& m_to;
        } callback(out);
        for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p)
            playlists->playlist_enum_items(p, callback, zcl::bit_array_true());
    }
    return out;
}

// The digest has to equal the one stored with the old records, so a change to the hashed bytes
// makes the lookups miss. The path goes in without its terminating zero, and the subsong is split
// by hand to be independent of the host's byte order: 258 is hashed as 02 01 00 00.
location_digest digest_of_location(const playable_location& location) {
    service_ptr_t<md5_hasher> hasher = service_get_checked<md5_hasher>();
    md5_hasher_state state;
    hasher->initialize(state);
    const char* path = location.get_path();
    hasher->process(state, path, std::strlen(path));
    const uint32_t subsong = location.get_subsong();
    const uint8_t le[4] = {static_cast<uint8_t>(subsong), static_cast<uint8_t>(subsong >> 8),
                           static_cast<uint8_t>(subsong >> 16), static_cast<uint8_t>(subsong >> 24)};
    hasher->process(state, le, sizeof le);
    return hasher->get_result(state);
}

// A digest with 5 plays in one record and 7 in the other yields 7, not 12. That result is what the
// import later adds onto the track's current count.
t_playback_stats combine_legacy(const t_playback_stats& a, const t_playback_stats& b) {
    t_playback_stats out = a;
    out.count = a.count > b.count ? a.count : b.count;
    out.first_played = earlier_set(a.first_played, b.first_played);
    out.last_played = a.last_played > b.last_played ? a.last_played : b.last_played;
    out.added = earlier_set(a.added, b.added);
    // A missing rating must not enter the mean. If a has none, b's is taken; if only b has none,
    // out already carries a's.
    if (a.rating == rating_none)
        out.rating = b.rating;
    else if (b.rating != rating_none)
        out.rating = rating_mean(a.rating, b.rating);
    return out;
}

std::vector<std::pair<location_digest, t_playback_stats>>
parse_legacy_records(const uint8_t* data, std::size_t size, std::size_t record_size) {
    std::vector<std::pair<location_digest, t_playback_stats>> out;
    // Only whole records are read: 70 bytes with a record size of 32 give records at 0 and 32, and
    // the last 6 bytes are passed over. With size 0 the pointer is never touched. The output keeps
    // the order of the data, which import_legacy_config_stats needs to find the bytes of a record
    // again.
    for (std::size_t at = 0; at + record_size <= size; at += record_size) {
        const uint8_t* p = data + at;
        location_digest digest;
        std::memcpy(digest.data(), p, digest.size());
        t_playback_stats s;
        s.count = get_u64(p + 16);
        // After the digest and the count, the 32-byte form has one time and the 40-byte form two.
        // The single time serves as both first and last played; in the longer form only a zero
        // first time is filled in from the last.
        if (record_size == 32) {
            s.last_played = get_u64(p + 24);
            s.first_played = s.last_played;
        } else {
            s.first_played = get_u64(p + 24);
            s.last_played = get_u64(p + 32);
            if (s.first_played == 0) s.first_played = s.last_played;
        }
        out.emplace_back(digest, s);
    }
    return out;
}

// The result is all or nothing: an exception in any entry discards the ones already read, so the
// caller never merges half a file. Bytes after the last counted entry are not looked at.
std::vector<legacy_file_entry> parse_legacy_stats_file(const std::vector<uint8_t>& bytes) {
    byte_reader r(bytes);
    const GUID header = guid_from_bytes(r.take(16));
    const bool v2 = header == file_version_2;
    if (!v2 && header != file_version_1) throw tamberlyne_io::exception_io_data();
    const uint32_t count = r.u32();
    std::vector<legacy_file_entry> out;
    // No reserve(count): the count is the file's claim, the data says how
    // many entries there are.
    for (uint32_t i = 0; i < count; ++i) {
        legacy_file_entry e;
        const uint32_t length = r.u32();
        // take checks the length against the remaining data before the string allocates anything,
        // so an oversized length ends in the truncation exception.
        const uint8_t* path = r.take(length);
        e.path.assign(reinterpret_cast<const char*>(path), length);
        e.subsong = r.u32();
        e.stats.count = r.u64();
        e.stats.first_played = r.u64();
        e.stats.last_played = r.u64();
        if (v2) {
            e.stats.added = r.u64();
            e.stats.rating = rating_of_stored(r.u32());
        }
        // The added time may not lie after the first play: added 900 with first played 400 becomes
        // 400. Version 1 entries carry no added time and receive it here. Without a first play the
        // added time stays as read.
        if (e.stats.first_played != 0 && (e.stats.added == 0 || e.stats.added > e.stats.first_played))
            e.stats.added = e.stats.first_played;
        out.push_back(std::move(e));
    }
    return out;
}

void set_legacy_variable_data(std::size_t record_size, const std::vector<uint8_t>& data) {
    legacy_variable(record_size).set(data.data(), data.size());
}

std::vector<uint8_t> legacy_variable_data(std::size_t record_size) {
    tlyn::memBlock::ptr block = legacy_variable(record_size).get();
    if (block.is_empty()) return {};
    const auto* p = static_cast<const uint8_t*>(block->data());
    return std::vector<uint8_t>(p, p + block->size());
}

// Works in three phases: reduce both variables to one record per digest, merge those onto the
// tracks whose location has that digest, then rewrite the variables without the matched records.
// raw keeps the records as stored, repeats included, for the last phase.
void import_legacy_config_stats() {
    std::map<location_digest, t_playback_stats> by_digest;
    std::map<std::size_t, std::vector<std::pair<location_digest, t_playback_stats>>> raw;
    for (std::size_t size : {std::size_t{32}, std::size_t{40}}) {
        const std::vector<uint8_t> data = legacy_variable_data(size);
        raw[size] = parse_legacy_records(data.data(), data.size(), size);
        for (const auto& [digest, s] : raw[size]) {
            auto [it, fresh] = by_digest.emplace(digest, s);
            if (!fresh) it->second = combine_legacy(it->second, s);
        }
    }
    // Spares the walk over library and playlists, with its MD5 per track, when the variables hold
    // no records.
    if (by_digest.empty()) return;

    std::vector<std::pair<metadb_handle_ptr, t_playback_stats>> pairs;
    std::set<metadb_handle*> noted;
    std::set<location_digest> matched;
    for (const metadb_handle_ptr& track : library_and_playlist_tracks()) {
        const location_digest digest = digest_of_location(track->get_location());
        auto hit = by_digest.find(digest);
        // A handle is noted only after its digest has matched, and pairs then holds a reference to
        // it, so the raw pointers in the set stay valid. Without the set, merge_add_counts would
        // add the record again for each repeat of the track in the list.
        if (hit == by_digest.end() || !noted.insert(track.get_ptr()).second) continue;
        pairs.emplace_back(track, hit->second);
        matched.insert(digest);
    }
    if (!pairs.empty()) {
        try {
            merge_handle_records(pairs, PCDB::merge_add_counts);
        } catch (const std::exception& e) {
            // Nothing was committed; the variables keep every record for the
            // next start.
            console_line(std::string("legacy statistics not imported: ") + e.what());
            return;
        }
    }

    // Only after the merge is committed do the matched records leave the
    // variables; the others stay for a later start that finds their tracks.
    for (auto& [size, records] : raw) {
        std::vector<uint8_t> kept;
        const std::vector<uint8_t> data = legacy_variable_data(size);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Record i begins at byte i * size, so with 40-byte records the third one covers bytes
            // 80 to 119. Copying the raw bytes leaves unmatched records exactly as they were.
            if (matched.count(records[i].first)) continue;
            kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(i * size),
                        data.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
        }
        // Equal sizes mean nothing was dropped, and the variable needs no write. With one of three
        // 40-byte records matched, 80 differs from 120 and the shorter data is stored.
        if (kept.size() != data.size()) legacy_variable(size).set(kept.data(), kept.size());
    }
}

void import_legacy_stats_file() {
    if (core_api::is_quiet_mode()) return;
    std::string path = core_api::get_profile_path();
    if (path.empty() || path.back() != '/') path += '/';
    path += stats_file_name;
    const std::string imported = path + imported_suffix;

    std::vector<std::pair<metadb_handle_ptr, t_playback_stats>> pairs;
    try {
        const std::optional<std::vector<uint8_t>> bytes = read_file(path);
        // A missing file is no error and ends the import without a console line.
        if (!bytes) return;
        std::set<metadb_handle*> noted;
        service_ptr_t<metadb> db = metadb::get();
        for (const legacy_file_entry& e : parse_legacy_stats_file(*bytes)) {
            metadb_handle_ptr handle = db->handle_create(e.path.c_str(), e.subsong);
            // The first entry for a handle wins and later ones are ignored, so a location listed
            // twice in the file does not have its counts added up.
            if (noted.insert(handle.get_ptr()).second) pairs.emplace_back(handle, e.stats);
        }
    } catch (const std::exception& e) {
        // An unreadable, truncated or foreign file stays where it is.
        console_line(std::string("\"") + stats_file_name + "\" not imported: " + e.what());
        return;
    }
    // Renamed first: a file that could not be removed afterwards must not be
    // added again at the next start.
    if (std::rename(path.c_str(), imported.c_str()) != 0) {
        console_line("\"" + path + "\" not imported, it cannot be renamed: " + std::strerror(errno));
        return;
    }
    try {
        merge_handle_records(pairs, PCDB::merge_add_counts);
    } catch (const std::exception& e) {
        // Nothing was committed: give the next start the file back.
        std::rename(imported.c_str(), path.c_str());
        console_line("\"" + path + "\" not imported: " + e.what());
        return;
    }
    // The result needs no check: the import opens only the name without the suffix, so a leftover
    // renamed file is not read at the next start.
    std::remove(imported.c_str());
}

namespace {

// Merges the old index's records into the current keys; true when they are
// committed, so the old index may go.
bool migrate_one_mapping(const GUID& old_id, const service_ptr_t<metadb_index_client>& old_mapping) {
    service_ptr_t<metadb_index_manager> manager = service_get_checked<metadb_index_manager>();
    // With no data under the old id there is nothing to merge, and returning false also keeps the
    // id off the erase list.
    if (!manager->have_orphaned_data(old_id)) return false;
    // The old index is registered only for the duration of the merge; the remove after the try
    // block undoes this whether the merge worked or not.
    manager->add(old_mapping, old_id, 0);
    bool merged = false;
    try {
        StatsOp batch;
        for (const metadb_handle_ptr& track : library_and_playlist_tracks()) {
            metadb_info_container::ptr info;
            // The old key is a hash of the tags, so a track without info has no key to look up.
            if (!track->get_info_ref(info)) continue;
            const uint64_t old_key = old_mapping->hash_of_track(info->info(), track->get_location());
            const std::optional<uint64_t> new_key = key_for_handle(*track);
            if (!new_key) continue;
            // Reads under the old key and merges under the new one. The track list may contain
            // repeats, and keeping the larger count tolerates them: 4 old plays onto an empty
            // record give 4 however often the track is listed, where adding would give 8 after
            // two.
            batch.MergeStats(*new_key, read_stats_record(*manager, old_id, old_key), PCDB::merge_keep_most);
        }
        batch.commit();
        merged = true;
    } catch (const std::exception& e) {
        popup_message_show((std::string("Could not import old playback statistics: ") + e.what()).c_str(),
                           "Playback Statistics", popup_icon::error);
    }
    manager->remove(old_id);
    return merged;
}

} // namespace

void migrate_old_mappings() {
    if (core_api::is_quiet_mode()) return;
    std::size_t rows = 0;
    const mapping_row* table = mapping_table(rows);
    std::vector<GUID> migrated;
    for (std::size_t i = 0; i < rows; ++i) {
        // The active index is the target of the merge and must not be treated as a source, or it
        // would end up on the erase list.
        if (table[i].index_id == playcount_index_id) continue;
        if (migrate_one_mapping(table[i].index_id, table[i].create())) migrated.push_back(table[i].index_id);
    }
    if (migrated.empty()) return;
    try {
        service_ptr_t<metadb_index_manager> manager = service_get_checked<metadb_index_manager>();
        // Only ids whose merge was committed are listed, so an index that failed to merge keeps
        // its data.
        for (const GUID& id : migrated)
            manager->erase_orphaned_data(id);
    } catch (const std::exception& e) {
        console_line(std::string("Saving track information database failed: ") + e.what());
    }
}

namespace {

// The second, empty function is the shut-down half: these imports have nothing to do at exit.
service_factory_single_t<initquit_from_functions> g_import_config(import_legacy_config_stats,
                                                                  std::function<void()>{});
service_factory_single_t<initquit_from_functions> g_import_file(import_legacy_stats_file,
                                                                std::function<void()>{});
service_factory_single_t<initquit_from_functions> g_migrate(migrate_old_mappings, std::function<void()>{});

} // namespace

} // namespace playcount
