/*
 * Splits the tags of a file with an embedded cue sheet into one record per track, and folds such
 * records back into one set of tags. Record 0 stands for the whole file; the other keys are the
 * sheet's track numbers. load_from_info fills the records and must run before the lookups or
 * set_track_meta, which work on that state. Edits stay in memory until store_to_info writes a new
 * sheet, plus extra fields for what the sheet cannot carry exactly. Field names are compared
 * without regard to ASCII case.
 */
#include "plugins/video/sdk/cue/cue_embedded.h"

#include <cstdio>
#include <cctype>
#include <cstring>

#include "foundation/zcl/containers/bit_array.h"
#include "plugins/video/sdk/cue/cue_creator.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "sdk/service/console.h"

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (fold(static_cast<unsigned char>(s[i])) != fold(static_cast<unsigned char>(prefix[i]))) return false;
    return true;
}

bool equals_nocase(const std::string& a, const char* b) { return a.size() == std::strlen(b) && starts_with_nocase(a, b); }

// These names hold the sheet and the per-track overrides themselves. They must not be spread over
// the tracks or stored as common fields, or the overrides of one track would reach the others.
bool is_reserved_name(const std::string& name) {
    return equals_nocase(name, "cuesheet") || starts_with_nocase(name, "cue_track");
}

// Track 7 and "title" give "cue_track07_title", the form load_from_info takes apart again. The
// buffer has room for a ten-digit number.
std::string per_track_name(uint32_t n, const std::string& field) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "cue_track%02u_", n);
    return prefix + field;
}

std::string drop_leading_zeros(const std::string& s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? std::string() : s.substr(first);
}

} // namespace

// Makes "Artist" and "ARTIST" the same map key. When one name is the beginning of the other, the
// shorter sorts first, which keeps the order strict.
bool cue_field_name_less::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Replaces the record's whole content. A field without values is left out, and if a name occurs
// twice the later values win.
void info_record::from_info(const file_info& info) {
    m_meta.clear();
    m_info.clear();
    m_length = info.get_duration();
    m_replaygain = info.load_replaygain();
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const std::size_t count = info.count_meta_values(i);
        if (count == 0) continue;
        auto& values = m_meta[info.meta_field_name_at(i)];
        values.clear();
        for (std::size_t v = 0; v < count; ++v)
            values.emplace_back(info.meta_value_at(i, v));
    }
    overwrite_info_from(info);
}

// Adds or replaces technical fields; those the other info lacks stay as they are.
void info_record::overwrite_info_from(const file_info& info) {
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        m_info[info.info_field_name_at(i)] = info.info_value_at(i);
}

// Clears the target first, so nothing it held survives. An empty value list is skipped because
// front() needs at least one value.
void info_record::to_info(file_info& out) const {
    out.clear_all();
    out.set_duration(m_length);
    out.store_replaygain(m_replaygain);
    for (const auto& [name, value] : m_info)
        out.append_info_field(name.c_str(), value.c_str());
    for (const auto& [name, values] : m_meta) {
        if (values.empty()) continue;
        const std::size_t index = out.append_meta_field(name.c_str(), values.front().c_str());
        for (std::size_t v = 1; v < values.size(); ++v)
            out.append_meta_value(index, values[v].c_str());
    }
}

// A field without values removes the entry. Otherwise the old entry has to go before the emplace,
// which leaves an existing key and its values untouched.
void info_record::set_meta_from(const std::string& name, const file_info& info, std::size_t index) {
    const std::size_t count = info.count_meta_values(index);
    if (count == 0) {
        m_meta.erase(name);
        return;
    }
    std::vector<std::string> values;
    for (std::size_t v = 0; v < count; ++v)
        values.emplace_back(info.meta_value_at(index, v));
    m_meta.erase(name);
    m_meta.emplace(name, std::move(values));
}

// Record 0 is set before the sheet is looked at, so the file remains usable as a whole if the
// sheet is absent, unreadable or out of range.
void cue_embedded_tracks::load_from_info(const file_info& info) {
    m_tracks.clear();
    cue_track_record& whole = m_tracks[0];
    whole.m_info.from_info(info);
    whole.m_info.m_info["cue_embedded"] = "no";

    const std::size_t sheet_index = info.find_meta_field("cuesheet");
    if (sheet_index == field_not_found || info.count_meta_values(sheet_index) == 0) return;
    const std::string sheet = info.meta_value_at(sheet_index, 0);

    cue_creator::t_entry_list parsed;
    try {
        cue_parser::parse_sheet(sheet.c_str(), parsed);
    } catch (const tamberlyne_io::exception_io_data& e) {
        deridod_sdk::cuesheet_embed_warning(e.what());
        return;
    }
    const double length = info.get_duration();
    // One start beyond the file's end rejects the whole sheet, not just that track: with a length
    // of 200 seconds, an INDEX 01 at 205 leaves only record 0.
    for (const auto& t : parsed) {
        if (t.m_index_list[1] > length) {
            console_broadcast("Invalid cuesheet - index outside allowed range");
            return;
        }
    }

    // The tracks are built in a local map and moved over at the end, so a throw on the way leaves
    // m_tracks with record 0 alone.
    std::map<uint32_t, cue_track_record> tracks;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        const cue_creator::t_entry& t = *it;
        auto next = it;
        ++next;
        cue_track_record& r = tracks[t.m_track_number];
        r.m_file = t.m_file;
        r.m_flags = t.m_flags;
        r.m_index_list = t.m_index_list;
        r.m_info.from_info(t.m_infos);
        // The order counts: the file's technical fields override those from the sheet, and
        // "cue_embedded" is set last so that a value from the file cannot replace it.
        r.m_info.overwrite_info_from(info);
        r.m_info.m_info["cue_embedded"] = "yes";
        const double start = t.m_index_list[1];
        // A track runs to the next track's INDEX 01, the last one to the end of the file, but an
        // INDEX 02 ends it earlier. Starts at 0 and 180 in a file of 400 seconds give lengths of
        // 180 and 220; an INDEX 02 at 170 cuts the first to 170. A length that is not positive
        // throws to the caller.
        double end = next != parsed.end() ? next->m_index_list[1] : length;
        if (t.m_index_list[2] > 0) end = t.m_index_list[2];
        if (!(end > start)) throw tamberlyne_io::exception_io_data();
        r.m_info.m_length = end - start;
    }

    // File-wide fields fill what a track lacks; per-track fields win.
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const std::size_t count = info.count_meta_values(i);
        const std::string name = info.meta_field_name_at(i);
        if (count == 0 || is_reserved_name(name)) continue;
        for (auto& [n, r] : tracks) {
            auto found = r.m_info.m_meta.find(name);
            const std::size_t own = found == r.m_info.m_meta.end() ? 0 : found->second.size();
            // The number of values decides. One artist in the sheet stays against one in the file,
            // but gives way to two in the file.
            if (own < count) r.m_info.set_meta_from(name, info, i);
        }
    }
    // Runs after the file-wide pass so that these values replace whatever the sheet or the file
    // supplied.
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const std::string name = info.meta_field_name_at(i);
        if (info.count_meta_values(i) == 0 || !starts_with_nocase(name, "cue_track")) continue;
        // Twelve is the length of "cue_track", two digits and "_". From "cue_track07_title" come
        // track 7 and the field "title"; names of another shape, or for a track the sheet lacks,
        // are ignored.
        if (name.size() < 12 || !std::isdigit(static_cast<unsigned char>(name[9])) ||
            !std::isdigit(static_cast<unsigned char>(name[10])) || name[11] != '_')
            continue;
        const uint32_t n = uint32_t((name[9] - '0') * 10 + (name[10] - '0'));
        auto found = tracks.find(n);
        if (n == 0 || found == tracks.end()) continue;
        found->second.m_info.set_meta_from(name.substr(12), info, i);
    }
    for (auto& [n, r] : tracks)
        m_tracks[n] = std::move(r);
}

// Replaces the target's whole content. While a sheet exists, the tags come from the tracks and not
// from record 0, so a tag changed only in record 0 is not stored.
void cue_embedded_tracks::store_to_info(file_info& out) const {
    if (!has_cue_sheet()) {
        file_info_impl result;
        record(0).m_info.to_info(result);
        const std::size_t found = result.find_meta_field("cuesheet");
        if (found != field_not_found) result.remove_meta_fields(zcl::bit_array_one(found));
        out.copy_from(result);
        return;
    }
    cue_creator::t_entry_list list;
    for (const auto& [n, r] : m_tracks) {
        if (n == 0) continue;
        auto entry = list.insert_last();
        entry->m_track_type = "AUDIO";
        entry->m_file = r.m_file;
        entry->m_flags = r.m_flags;
        entry->m_index_list = r.m_index_list;
        entry->m_track_number = n;
        r.m_info.to_info(entry->m_infos);
    }
    std::string sheet;
    cue_creator::write_sheet(sheet, list);
    // Reading the new sheet back shows what a later load will get from it. The list is emptied
    // first so that it holds only the parsed tracks, which the last comparison below relies on.
    list.remove_all();
    cue_parser::parse_sheet(sheet.c_str(), list);

    info_record output;
    // Fields every track holds with the same values are stored once.
    std::map<std::string, bool, cue_field_name_less> names;
    for (const auto& [n, r] : m_tracks)
        if (n != 0)
            for (const auto& [name, values] : r.m_info.m_meta)
                names[name] = true;
    std::map<std::string, bool, cue_field_name_less> common;
    for (const auto& [name, unused] : names) {
        if (is_reserved_name(name)) continue;
        const std::vector<std::string>* first = nullptr;
        bool same = true;
        // A field is common only if each track has it with equal values in the same order. One
        // missing or differing track sends it to the per-track fields instead.
        for (const auto& [n, r] : m_tracks) {
            if (n == 0) continue;
            auto found = r.m_info.m_meta.find(name);
            if (found == r.m_info.m_meta.end()) { same = false; break; }
            if (!first) first = &found->second;
            else if (*first != found->second) { same = false; break; }
        }
        if (same && first) {
            common[name] = true;
            output.m_meta[name] = *first;
        }
    }
    for (const auto& [n, r] : m_tracks) {
        if (n == 0) continue;
        for (const auto& [name, values] : r.m_info.m_meta) {
            if (common.count(name)) continue;
            const std::string field = per_track_name(n, name);
            output.m_meta.erase(field);
            output.m_meta.emplace(field, values);
        }
    }
    // What the sheet carries needs no per-track field.
    for (const auto& t : list) {
        for (const char* field : {"tracknumber", "title", "artist"}) {
            const std::size_t index = t.m_infos.find_meta_field(field);
            if (index == field_not_found) continue;
            auto found = output.m_meta.find(per_track_name(t.m_track_number, field));
            if (found == output.m_meta.end()) continue;
            const std::size_t count = t.m_infos.count_meta_values(index);
            // The per-track field goes only if the sheet returns exactly the same values. A title
            // containing a double quote comes back with "'" in its place, so its field stays and
            // keeps the original.
            bool same = count == found->second.size();
            for (std::size_t v = 0; same && v < count; ++v) {
                std::string a = t.m_infos.meta_value_at(index, v), b = found->second[v];
                // Track numbers are compared without leading zeros, so "01" from the sheet matches
                // a stored "1".
                if (std::strcmp(field, "tracknumber") == 0) a = drop_leading_zeros(a), b = drop_leading_zeros(b);
                same = a == b;
            }
            if (same) output.m_meta.erase(found);
        }
    }
    // Length, gain and technical fields describe the file itself, so they come from record 0 and
    // not from a track.
    const info_record& whole = record(0).m_info;
    output.m_length = whole.m_length;
    output.m_replaygain = whole.m_replaygain;
    for (const auto& [name, value] : whole.m_info)
        output.m_info[name] = value;
    output.m_meta.erase("cuesheet");
    output.m_meta.emplace("cuesheet", std::vector<std::string>{sheet});
    output.to_info(out);
}

// Replaces a track's tags and gain but keeps its length, technical fields and index positions.
// Number 0 and unknown numbers throw before anything changes.
void cue_embedded_tracks::set_track_meta(uint32_t n, const file_info& info) {
    auto found = m_tracks.find(n);
    if (n == 0 || found == m_tracks.end()) throw tamberlyne_io::exception_io_data();
    info_record& r = found->second.m_info;
    r.m_meta.clear();
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        if (info.count_meta_values(i) > 0) r.set_meta_from(info.meta_field_name_at(i), info, i);
    r.m_replaygain = info.load_replaygain();
}

// Number 0 is valid here and gives the whole file. The reference points into m_tracks, so it must
// not be kept across another load.
const cue_track_record& cue_embedded_tracks::record(uint32_t n) const {
    auto found = m_tracks.find(n);
    if (found == m_tracks.end()) throw tamberlyne_io::exception_io_data();
    return found->second;
}

void cue_embedded_tracks::track_info(uint32_t n, file_info& out) const { record(n).m_info.to_info(out); }

// The second number is the length, not the end: a track from 180 to 400 seconds gives 180 and 220.
std::pair<double, double> cue_embedded_tracks::track_range(uint32_t n) const {
    const cue_track_record& r = record(n);
    return {r.m_index_list[1], r.m_info.m_length};
}

// Counts from zero and passes over record 0. With tracks 1, 2 and 5, index 2 gives 5 and index 3
// gives 0, which here means no such track.
uint32_t cue_embedded_tracks::track_number_at(std::size_t index) const {
    std::size_t i = 0;
    for (const auto& [n, r] : m_tracks) {
        if (n == 0) continue;
        if (i++ == index) return n;
    }
    return 0;
}

// The entries get no tags, so the text shows only numbers, flags and index positions under one
// fixed file name, and retagging a track does not change it. Without tracks the text is empty.
std::string cue_embedded_tracks::layout_sheet_text() const {
    cue_creator::t_entry_list list;
    for (const auto& [n, r] : m_tracks) {
        if (n == 0) continue;
        auto entry = list.insert_last();
        entry->m_track_type = "AUDIO";
        entry->m_file = "Image.wav";
        entry->m_flags = r.m_flags;
        entry->m_index_list = r.m_index_list;
        entry->m_track_number = n;
    }
    std::string sheet;
    cue_creator::write_sheet(sheet, list);
    return sheet;
}
