#include "player/metadb/titleformat_track_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "player/metadb/metadb_info_blob.h"
#include "player/titleformat/titleformat_field_names.h"
#include "sdk/filesystem/filesystem.h"

namespace {

using std::string_view;
const GUID& T = titleformat_inputtypes::meta;
const GUID& D = titleformat_inputtypes::unknown;

std::string lower_ascii(string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void write(titleformat_text_out* out, const GUID& kind, string_view text) {
    out->write(kind, text.data(), text.size());
}
// A zero-terminated text is measured once, by the receiver.
void write(titleformat_text_out* out, const GUID& kind, const char* text) {
    out->write(kind, text, SIZE_MAX);
}

bool is_separator(char c) {
    return c == '/' || c == '\\' || c == ':' || c == '|';
}

// The name after the last separator, up to the first '?'.
std::string plain_name_with_ext(const char* path) {
    string_view p(path);
    std::size_t start = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (is_separator(p[i])) start = i + 1;
    string_view name = p.substr(start);
    const std::size_t q = name.find('?');
    if (q != string_view::npos) name = name.substr(0, q);
    return std::string(name);
}

std::string cut_ext(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ext_of(const char* path) {
    const std::string name = plain_name_with_ext(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string padded_index(uint32_t subsong) {
    return zcl::uint_to_text(subsong, 10).c_str();
}

const char* info_value(const file_info& info, const char* name) {
    const std::size_t i = info.find_info_field(name);
    return i == field_not_found ? nullptr : info.info_value_at(i);
}

// The values of a tag, sep between them and last before the last one.
void write_values(titleformat_text_out* out, const file_info& info, std::size_t index, string_view sep,
                  string_view last) {
    const std::size_t n = info.count_meta_values(index);
    for (std::size_t v = 0; v < n; ++v) {
        if (v > 0) write(out, T, v + 1 == n ? last : sep);
        write(out, T, info.meta_value_at(index, v));
    }
}

// The values of a tag joined by ", ", as fields show them.
void write_values(titleformat_text_out* out, const file_info& info, std::size_t index) {
    // Records read from the store, which is what formatting a list sees,
    // are walked once; counting and indexing them walks every value again.
    // file_info_readonly is final, so its type alone tells, without a cast's
    // search.
    if (typeid(info) == typeid(file_info_readonly)) {
        bool first = true;
        static_cast<const file_info_readonly&>(info).for_each_meta_value(
            index, [&](const char* text, std::size_t length) {
                if (!first) out->write(T, ", ", 2);
                first = false;
                out->write(T, text, length);
            });
        return;
    }
    write_values(out, info, index, ", ", ", ");
}

std::size_t find_meta(const file_info& info, string_view name) {
    return info.find_meta_field(name.data(), name.size());
}

std::size_t first_of(const file_info& info, std::initializer_list<string_view> names) {
    for (const string_view n : names) {
        const std::size_t i = find_meta(info, n);
        if (i != field_not_found) return i;
    }
    return field_not_found;
}

std::string pad2(const char* value, std::size_t width = 2) {
    std::string v(value);
    if (v.size() < width) v.insert(0, width - v.size(), '0');
    return v;
}

uint32_t channel_count(const file_info& info) {
    const char* v = info_value(info, "channels");
    return v ? static_cast<uint32_t>(std::strtoll(v, nullptr, 10)) : 0;
}

std::string channels_text(uint32_t n) {
    if (n == 1) return "mono";
    if (n == 2) return "stereo";
    return std::to_string(n) + "ch";
}

bool codec_text(const file_info& info, const playable_location& location, std::string& out) {
    if (const char* c = info_value(info, "codec")) {
        out = c;
        return !out.empty();
    }
    const char* ref = info_value(info, "referenced_file");
    out = ext_of(ref ? ref : location.get_path());
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return !out.empty();
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

enum class field {
    codec,
    filename,
    filename_ext,
    filename_sort,
    path,
    path_sort,
    directoryname,
    subsong,
    channels,
    channel_mask,
    bitrate,
    samplerate,
    codec_profile,
    codec_long,
    length,
    length_ex,
    length_seconds,
    length_seconds_fp,
    length_samples,
    path_raw,
    title,
    tracknumber,
    discnumber,
    totaltracks,
    rg_album_gain,
    rg_track_gain,
    rg_album_peak,
    rg_track_peak,
    rg_album_peak_db,
    rg_track_peak_db,
    year,
    // Tags read under other names when missing (alias_index says which);
    // unlike the fields above, a missing one is left to the rest of the chain.
    alias_album,
    alias_artist,
    alias_album_artist,
    alias_track_artist,
    alias_track_number,
    alias_disc_number
};

bool is_alias(field f) {
    return f >= field::alias_album;
}

// The tag an alias reads, or field_not_found.
std::size_t alias_index(const file_info& info, field alias) {
    switch (alias) {
    case field::alias_album:
        return first_of(info, {"album", "venue"});
    case field::alias_artist:
        return first_of(info, {"artist", "album artist", "composer", "performer"});
    case field::alias_album_artist:
        return first_of(info, {"album artist", "artist", "composer", "performer"});
    case field::alias_track_artist: {
        const std::size_t artist = find_meta(info, "artist");
        const std::size_t album_artist = find_meta(info, "album artist");
        if (artist == field_not_found || album_artist == field_not_found) return field_not_found;
        return info.meta_values_equal(artist, info, album_artist) ? field_not_found : artist;
    }
    case field::alias_track_number:
        return first_of(info, {"tracknumber", "track"});
    case field::alias_disc_number:
        return first_of(info, {"discnumber", "disc"});
    default:
        return field_not_found;
    }
}

// lname is lower case. Besides the aliases of the field table, a tag name
// here also reads "tracknumber", "track", "discnumber" and "disc" as aliases,
// which the table has as fields of their own.
std::size_t resolve_alias(const file_info& info, string_view lname, bool& is_alias) {
    is_alias = true;
    if (lname == "album") return alias_index(info, field::alias_album);
    if (lname == "artist") return alias_index(info, field::alias_artist);
    if (lname == "album artist") return alias_index(info, field::alias_album_artist);
    if (lname == "track artist") return alias_index(info, field::alias_track_artist);
    if (lname == "tracknumber" || lname == "track" || lname == "track number")
        return alias_index(info, field::alias_track_number);
    if (lname == "discnumber" || lname == "disc" || lname == "disc number")
        return alias_index(info, field::alias_disc_number);
    is_alias = false;
    return field_not_found;
}

struct field_name {
    string_view name; // lower case
    field f;
};

constexpr field_name field_names[] = {
    {"codec", field::codec},
    {"filename", field::filename},
    {"_filename", field::filename},
    {"filename_ext", field::filename_ext},
    {"_filename_ext", field::filename_ext},
    {"filename_sort", field::filename_sort},
    {"path", field::path},
    {"_path", field::path},
    {"path_sort", field::path_sort},
    {"directoryname", field::directoryname},
    {"_directoryname", field::directoryname},
    {"directory", field::directoryname},
    {"subsong", field::subsong},
    {"_subsong", field::subsong},
    {"channels", field::channels},
    {"channel_mask", field::channel_mask},
    {"bitrate", field::bitrate},
    {"samplerate", field::samplerate},
    {"codec_profile", field::codec_profile},
    {"codec_long", field::codec_long},
    {"length", field::length},
    {"_length", field::length},
    {"length_ex", field::length_ex},
    {"_length_ex", field::length_ex},
    {"length_seconds", field::length_seconds},
    {"_length_seconds", field::length_seconds},
    {"length_seconds_fp", field::length_seconds_fp},
    {"_length_seconds_fp", field::length_seconds_fp},
    {"length_samples", field::length_samples},
    {"_length_samples", field::length_samples},
    {"_path_raw", field::path_raw},
    {"title", field::title},
    {"tracknumber", field::tracknumber},
    {"track", field::tracknumber},
    {"discnumber", field::discnumber},
    {"disc", field::discnumber},
    {"totaltracks", field::totaltracks},
    {"replaygain_album_gain", field::rg_album_gain},
    {"__replaygain_album_gain", field::rg_album_gain},
    {"replaygain_track_gain", field::rg_track_gain},
    {"__replaygain_track_gain", field::rg_track_gain},
    {"replaygain_album_peak", field::rg_album_peak},
    {"__replaygain_album_peak", field::rg_album_peak},
    {"replaygain_track_peak", field::rg_track_peak},
    {"__replaygain_track_peak", field::rg_track_peak},
    {"replaygain_album_peak_db", field::rg_album_peak_db},
    {"replaygain_track_peak_db", field::rg_track_peak_db},
    {"year", field::year},
    {"album", field::alias_album},
    {"artist", field::alias_artist},
    {"album artist", field::alias_album_artist},
    {"track artist", field::alias_track_artist},
    {"track number", field::alias_track_number},
    {"disc number", field::alias_disc_number},
};

// The fields by name, ignoring ASCII case: an open-addressed table filled
// once, keyed by a name's length and its first and last two bytes, which tell
// the table's names apart without a pass over every byte (only names that
// differ in the middle alone, as the ReplayGain ones do, share a slot). A
// name is looked up at every field of every track formatted, and most of the
// names scripts use that are not here (plain tags) end at an empty slot at
// once.
class field_index {
public:
    constexpr field_index() {
        m_slots.fill(empty);
        for (std::size_t i = 0; i < std::size(field_names); ++i) {
            std::size_t at = slot_of(field_names[i].name);
            while (m_slots[at] != empty)
                at = (at + 1) & (slots - 1);
            m_slots[at] = static_cast<uint8_t>(i);
        }
    }

    // The entry of the name, or nullptr.
    constexpr const field_name* find(string_view name) const {
        if (name.empty()) return nullptr;
        for (std::size_t at = slot_of(name); m_slots[at] != empty; at = (at + 1) & (slots - 1)) {
            const field_name& entry = field_names[m_slots[at]];
            if (entry.name.size() == name.size() && equal_folded(entry.name, name)) return &entry;
        }
        return nullptr;
    }

private:
    // Over three times the names, so that most probes end at the first slot.
    static constexpr std::size_t slots = 256;
    static constexpr uint8_t empty = 0xFF;
    static_assert(std::size(field_names) < empty && std::size(field_names) * 3 < slots);
    static_assert(slots == 256, "slot_of picks a slot by the top 8 bits of its product");

    static constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    // name is not empty. The multiplier spreads the key's bytes into the
    // top bits, which pick the slot; it was chosen for few shared slots over
    // the names of the table.
    static constexpr std::size_t slot_of(string_view name) {
        const auto byte = [&](std::size_t i) { return uint32_t(static_cast<unsigned char>(fold(name[i]))); };
        const uint32_t key = uint32_t(name.size() & 0xFF) | byte(0) << 8 | byte(name.size() - 1) << 16 |
                             byte(name.size() > 1 ? name.size() - 2 : 0) << 24;
        return std::size_t(uint32_t(key * 0x7C240D49u) >> 24);
    }

    static constexpr bool equal_folded(string_view lower, string_view name) {
        for (std::size_t i = 0; i < name.size(); ++i)
            if (fold(name[i]) != lower[i]) return false;
        return true;
    }

    std::array<uint8_t, slots> m_slots{};
};

constexpr field_index g_field_index;

// The names of the table laid end to end, each ending in a zero byte: the
// copies that compiled scripts hand hooks for these names (see
// titleformat_field_names.h). A name handed from here is known by where it
// stands, without reading it.
constexpr std::size_t kept_field_name_bytes() {
    std::size_t n = 0;
    for (const field_name& entry : field_names)
        n += entry.name.size() + 1;
    return n;
}

class kept_field_names {
public:
    constexpr kept_field_names() {
        std::size_t at = 0;
        for (std::size_t i = 0; i < std::size(field_names); ++i) {
            m_start[i] = static_cast<uint16_t>(at);
            m_entry_at[at] = static_cast<uint8_t>(i + 1);
            for (const char c : field_names[i].name)
                m_bytes[at++] = c;
            m_bytes[at++] = 0;
        }
    }

    const char* copy_of(const field_name& entry) const { return m_bytes.data() + m_start[&entry - field_names]; }

    // The field of a name handed as name and length, when name is one of
    // these copies with its whole length; else nullptr.
    const field* find(const char* name, std::size_t length) const {
        const uintptr_t offset = reinterpret_cast<uintptr_t>(name) - reinterpret_cast<uintptr_t>(m_bytes.data());
        if (offset >= total) return nullptr;
        const uint8_t entry = m_entry_at[offset];
        if (entry == 0 || field_names[entry - 1].name.size() != length) return nullptr;
        return &field_names[entry - 1].f;
    }

private:
    static constexpr std::size_t total = kept_field_name_bytes();
    static_assert(total <= UINT16_MAX);

    std::array<char, total> m_bytes{};
    // Entry number plus one at the first byte of each name, else 0.
    std::array<uint8_t, total> m_entry_at{};
    std::array<uint16_t, std::size(field_names)> m_start{};
};

constexpr kept_field_names g_kept_field_names;

// The copy compiled scripts hand for name: names written exactly as the
// table has them (in lower case); any other spelling is looked up as before.
const char* field_name_copy(string_view name) {
    const field_name* entry = g_field_index.find(name);
    return entry && entry->name == name ? g_kept_field_names.copy_of(*entry) : nullptr;
}

const bool g_field_name_copy_set = (titleformat_set_field_name_copy(&field_name_copy), true);

// The display form of a path from the file system that claims it (a local
// file shows as its plain POSIX path); the stored path when none does.
std::string display_path(const char* path) {
    zcl::stringLite out;
    tamberlyne_io::filesystem::g_get_display_path(path, out);
    return out.c_str();
}

// The file name with its extension, as the claiming file system splits it.
std::string file_name(const char* path) {
    return tamberlyne_io::filesystem::g_get_file_name(path).c_str();
}

// The name of the folder that holds the file. Paths that no file system
// claims have no folder.
bool directory_name(const char* path, std::string& out) {
    tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface(path);
    if (fs.is_empty()) return false;
    zcl::stringLite parent;
    if (!fs->get_parent_path_(path, parent)) return false;
    const std::string name = tamberlyne_io::filesystem::g_get_file_name(parent.c_str(), fs).c_str();
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_separator(name[i])) start = i + 1;
    out = name.substr(start);
    return !out.empty();
}

// A length in whole seconds as text, [[W"wk "]D"d "][H:]M:SS, the hours
// shown once there are days, the minutes given two digits once there are
// hours; the same text as zcl::format_time_span, put together digit by digit
// because %length% is in most columns. The text is put at the end of buffer,
// which holds the longest, of the largest count of weeks.
constexpr std::size_t time_span_capacity = 32;
string_view time_span_text(uint64_t s, char (&buffer)[time_span_capacity]) {
    char* const end = buffer + time_span_capacity;
    char* p = end;
    const auto two = [&p](unsigned v) {
        *--p = char('0' + v % 10);
        *--p = char('0' + v / 10);
    };
    const auto number = [&p](uint64_t v) {
        do {
            *--p = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
    };
    two(unsigned(s % 60));
    *--p = ':';
    const unsigned minutes = unsigned(s / 60 % 60);
    if (s < 3600) {
        number(minutes);
        return string_view(p, std::size_t(end - p));
    }
    two(minutes);
    *--p = ':';
    number(s / 3600 % 24);
    if (s >= 86400) {
        *--p = ' ';
        *--p = 'd';
        number(s / 86400 % 7);
        if (s >= 604800) {
            *--p = ' ';
            *--p = 'k';
            *--p = 'w';
            number(s / 604800);
        }
    }
    return string_view(p, std::size_t(end - p));
}

// Writes the field's value; false when it has none.
bool run_field(field f, const file_info& info, const playable_location& loc, titleformat_text_out* out) {
    const char* path = loc.get_path();
    char buffer[16];
    auto info_text = [&](const char* name) {
        const char* v = info_value(info, name);
        if (!v || !*v) return false;
        write(out, T, v);
        return true;
    };
    switch (f) {
    case field::codec: {
        std::string text;
        if (!codec_text(info, loc, text)) return false;
        write(out, T, text);
        return true;
    }
    case field::filename:
        write(out, D, cut_ext(file_name(path)));
        return true;
    case field::filename_ext:
        write(out, D, file_name(path));
        return true;
    case field::filename_sort:
        write(out, D, cut_ext(file_name(path)) + "|" + padded_index(loc.get_subsong()));
        return true;
    case field::path: {
        const std::string p = display_path(path);
        write(out, D, p.empty() ? "n/a" : p);
        return true;
    }
    case field::path_sort:
        write(out, D, display_path(path) + "|" + padded_index(loc.get_subsong()));
        return true;
    case field::directoryname: {
        std::string name;
        if (!directory_name(path, name)) return false;
        write(out, T, name);
        return true;
    }
    case field::subsong:
        write(out, D, std::to_string(loc.get_subsong()));
        return true;
    case field::channels: // handled by the caller (N/A instead of "?")
        return false;
    case field::channel_mask: {
        static const char* const names[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FCL", "FCR", "BC",
                                            "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
        uint32_t mask =
            info_value(info, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK") ? info.channel_mask_from_info() : 0;
        if (mask == 0) {
            const uint32_t n = channel_count(info);
            if (n == 1)
                mask = 0x4;
            else if (n == 2)
                mask = 0x3;
            else
                return false;
        }
        std::string text;
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            if (!text.empty()) text += ' ';
            text += bit < 18 ? names[bit] : "?";
        }
        write(out, T, text);
        return true;
    }
    case field::bitrate: {
        const char* v = info_value(info, "bitrate_dynamic");
        if (v && *v) {
            write(out, T, v);
            return true;
        }
        return info_text("bitrate");
    }
    case field::samplerate:
        return info_text("samplerate");
    case field::codec_profile: {
        const char* v = info_value(info, "codec_profile");
        if (!v) return false;
        write(out, T, v);
        return true;
    }
    case field::codec_long: {
        zcl::stringLite text;
        if (info.codec_text(text, " / ")) {
            write(out, T, text.c_str());
            return true;
        }
        std::string fallback;
        if (!codec_text(info, loc, fallback)) return false;
        write(out, T, fallback);
        return true;
    }
    case field::length: {
        const double length = info.get_duration();
        if (!(length > 0)) return false;
        char text[time_span_capacity];
        write(out, D, time_span_text(static_cast<uint64_t>(std::llround(length)), text));
        return true;
    }
    case field::length_ex: {
        const double length = info.get_duration();
        if (!(length > 0)) return false;
        write(out, D, zcl::format_time_span_fraction(length, 3).c_str());
        return true;
    }
    case field::length_seconds: {
        const double length = info.get_duration();
        if (!(length > 0)) return false;
        write(out, D, std::to_string(std::llround(length)));
        return true;
    }
    case field::length_seconds_fp: {
        const double length = info.get_duration();
        if (!(length > 0)) return false;
        write(out, D, fixed(std::floor(length * 1e7 + 0.5) / 1e7, 7));
        return true;
    }
    case field::length_samples: {
        const double length = info.get_duration();
        const char* rate = info_value(info, "samplerate");
        const long long r = rate ? std::atoll(rate) : 0;
        if (r <= 0 || !(length > 0)) return false;
        write(out, D, std::to_string(std::llround(static_cast<double>(r) * length)));
        return true;
    }
    case field::path_raw:
        write(out, D, path);
        return true;
    case field::title: {
        const std::size_t i = find_meta(info, "title");
        if (i != field_not_found) {
            write_values(out, info, i);
            return true;
        }
        std::string text = cut_ext(file_name(path));
        if (text.empty()) text = display_path(path);
        if (text.empty()) text = "untitled";
        write(out, T, text);
        return true;
    }
    case field::tracknumber: {
        const std::size_t i = first_of(info, {"tracknumber", "track"});
        if (i == field_not_found) return false;
        const std::size_t n = info.count_meta_values(i);
        for (std::size_t v = 0; v < n; ++v) {
            if (v > 0) write(out, T, ", ");
            write(out, T, pad2(info.meta_value_at(i, v)));
        }
        return true;
    }
    case field::discnumber: {
        std::size_t i = find_meta(info, "discnumber");
        if (i == field_not_found || info.count_meta_values(i) == 0) i = find_meta(info, "disc");
        if (i == field_not_found || info.count_meta_values(i) == 0) return false;
        const char* v = info.meta_value_at(i, 0);
        write(out, T, *v ? v : "0");
        return true;
    }
    case field::totaltracks: {
        const std::size_t i = find_meta(info, "totaltracks");
        if (i == field_not_found || info.count_meta_values(i) == 0) return false;
        write(out, T, pad2(info.meta_value_at(i, 0)));
        return true;
    }
    case field::rg_album_gain:
        if (!replaygain_format_gain(info.load_replaygain().album_gain, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::rg_track_gain:
        if (!replaygain_format_gain(info.load_replaygain().track_gain, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::rg_album_peak:
        if (!replaygain_format_peak(info.load_replaygain().album_peak, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::rg_track_peak:
        if (!replaygain_format_peak(info.load_replaygain().track_peak, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::rg_album_peak_db:
        if (!replaygain_format_peak_db(info.load_replaygain().album_peak, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::rg_track_peak_db:
        if (!replaygain_format_peak_db(info.load_replaygain().track_peak, buffer)) return false;
        write(out, T, buffer);
        return true;
    case field::year: {
        const std::size_t y = find_meta(info, "year");
        if (y != field_not_found) {
            write_values(out, info, y);
            return true;
        }
        const std::size_t d = find_meta(info, "date");
        if (d == field_not_found || info.count_meta_values(d) == 0) return false;
        const std::string date = info.meta_value_at(d, 0);
        if (date.size() < 4) return false;
        for (int k = 0; k < 4; ++k)
            if (date[k] < '0' || date[k] > '9') return false;
        write(out, T, date.substr(0, 4));
        return true;
    }
    case field::alias_album:
    case field::alias_artist:
    case field::alias_album_artist:
    case field::alias_track_artist:
    case field::alias_track_number:
    case field::alias_disc_number: // read by the caller, as tags
        return false;
    }
    return false;
}

std::string param(titleformat_hook_function_params* params, std::size_t index) {
    const char* text = nullptr;
    std::size_t length = 0;
    params->get_param(index, text, length);
    return std::string(text ? text : "", text ? length : 0);
}

// Widest padding $tracknumber(N) gives, the same bound as $num's: a width
// taken from a script must not decide how much memory a run takes.
constexpr std::size_t max_number_width = 32;

// The leading decimal number of text; a number too large for size_t gives
// the largest one.
std::size_t leading_number(const std::string& text) {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        n = n > (largest - digit) / 10 ? largest : n * 10 + digit;
    }
    return n;
}

// A field of one track, for the service and for the hook of a handle's
// chain, which calls it directly: it runs for every field of every track a
// list shows.
bool track_field(const file_info& info, const playable_location& location, titleformat_text_out* out,
                 const char* name, std::size_t name_length, bool& found) {
    const field* f = g_kept_field_names.find(name, name_length);
    string_view raw;
    if (f) {
        raw = string_view(name, name_length);
    } else {
        // Measured here rather than by the C library: a field's name is a
        // few bytes, shorter than the call.
        std::size_t length = 0;
        while (length < name_length && name[length] != 0)
            ++length;
        raw = string_view(name, length);
        if (const field_name* entry = g_field_index.find(raw)) f = &entry->f;
    }
    if (f) {
        if (*f == field::channels) {
            const uint32_t n = channel_count(info);
            write(out, T, n == 0 ? "N/A" : channels_text(n));
            found = n != 0;
            return true;
        }
        if (is_alias(*f)) {
            const std::size_t index = alias_index(info, *f);
            if (index == field_not_found) return false;
            write_values(out, info, index);
            found = true;
            return true;
        }
        found = run_field(*f, info, location, out);
        if (!found) write(out, T, "?");
        return true;
    }
    if (raw.size() >= 3 && raw.substr(0, 2) == "__") {
        const std::size_t i = info.find_info_field(raw.data() + 2, raw.size() - 2);
        if (i == field_not_found) return false;
        const char* v = info.info_value_at(i);
        if (!*v) return false;
        write(out, T, v);
        found = true;
        return true;
    }
    if (!raw.empty() && raw[0] == '_') return false;
    // Every alias has its entry in the table: what is left is a tag's own name.
    const std::size_t index = info.find_meta_field(raw.data(), raw.size());
    if (index == field_not_found) return false;
    write_values(out, info, index);
    found = true;
    return true;
}

class track_fields_impl : public titleformat_track_fields {
public:
    bool process_field(const file_info& info, const playable_location& location, titleformat_text_out* out,
                       const char* name, std::size_t name_length, bool& found) override {
        return track_field(info, location, out, name, name_length, found);
    }

    bool process_function(const file_info& info, const playable_location& location, titleformat_text_out* out,
                          const char* name, std::size_t name_length, titleformat_hook_function_params* params,
                          bool& found) override {
        const std::string lname = lower_ascii(string_view(name, ::strnlen(name, name_length)));
        const std::size_t count = params ? params->get_param_count() : 0;
        if (lname == "meta" && (count == 1 || count == 2)) {
            const std::string field_name = param(params, 0);
            const std::size_t i = info.find_meta_field(field_name.c_str(), field_name.size());
            if (count == 1) {
                found = i != field_not_found;
                if (found) write_values(out, info, i);
            } else {
                const std::size_t n = leading_number(param(params, 1));
                found = i != field_not_found && n < info.count_meta_values(i);
                if (found) write(out, T, info.meta_value_at(i, n));
            }
            return true;
        }
        if (lname == "meta_sep" && (count == 2 || count == 3)) {
            const std::string field_name = param(params, 0);
            const std::size_t i = info.find_meta_field(field_name.c_str(), field_name.size());
            found = i != field_not_found;
            if (found) {
                const std::string sep = param(params, 1);
                write_values(out, info, i, sep, count == 3 ? param(params, 2) : sep);
            }
            return true;
        }
        if (lname == "meta_test" && count >= 1) {
            bool all = true;
            for (std::size_t k = 0; k < count && all; ++k) {
                const std::string field_name = param(params, k);
                all = info.find_meta_field(field_name.c_str(), field_name.size()) != field_not_found;
            }
            if (all) write(out, D, "1");
            found = all;
            return true;
        }
        if (lname == "meta_num" && count == 1) {
            const std::string field_name = param(params, 0);
            const std::size_t i = info.find_meta_field(field_name.c_str(), field_name.size());
            const std::size_t n = i == field_not_found ? 0 : info.count_meta_values(i);
            write(out, D, std::to_string(n));
            found = n > 0;
            return true;
        }
        if (lname == "info" && count == 1) {
            const std::string field_name = param(params, 0);
            const std::size_t i = info.find_info_field(field_name.c_str(), field_name.size());
            found = i != field_not_found;
            if (found) write(out, T, info.info_value_at(i));
            return true;
        }
        if (lname == "codec" && count == 0) {
            std::string text;
            found = codec_text(info, location, text);
            if (found) write(out, T, text);
            return true;
        }
        if (lname == "channels" && count == 0) {
            const uint32_t n = channel_count(info);
            write(out, T, n == 0 ? "N/A" : channels_text(n));
            found = n != 0;
            return true;
        }
        if (lname == "tracknumber" && count <= 1) {
            const std::size_t width =
                count == 1 ? std::min(leading_number(param(params, 0)), max_number_width) : 2;
            const std::size_t i = info.find_meta_field("tracknumber");
            found = i != field_not_found && info.count_meta_values(i) > 0;
            if (found) write(out, T, pad2(info.meta_value_at(i, 0), width));
            return true;
        }
        return false;
    }

    bool resolve_meta(const file_info& info, std::size_t& index, const char* name,
                      std::size_t name_length) override {
        return resolve_meta_name(info, index, string_view(name, ::strnlen(name, name_length)));
    }

private:
    // raw holds no zero byte.
    static bool resolve_meta_name(const file_info& info, std::size_t& index, string_view raw) {
        bool is_alias = false;
        // Aliases are short; a longer name is none.
        char lowered[16];
        if (raw.size() <= sizeof lowered) {
            for (std::size_t i = 0; i < raw.size(); ++i) {
                const char c = raw[i];
                lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            index = resolve_alias(info, string_view(lowered, raw.size()), is_alias);
        }
        if (!is_alias) index = info.find_meta_field(raw.data(), raw.size());
        return index != field_not_found;
    }
};

} // namespace

titleformat_track_fields& titleformat_track_fields_instance() {
    static service_impl_single_t<track_fields_impl> instance;
    return instance;
}

namespace {
service_factory_single_ref_t<titleformat_track_fields>
    g_track_fields_factory(titleformat_track_fields_instance());
}

bool track_field_hook::process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                                     bool& found) {
    return track_field(m_info, m_location, out, name, name_length, found);
}

bool track_field_hook::process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                                        titleformat_hook_function_params* params, bool& found) {
    return titleformat_track_fields_instance().process_function(m_info, m_location, out, name, name_length,
                                                                params, found);
}
