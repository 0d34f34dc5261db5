/*
 * Turns a list of track records into the text of a cue sheet, appended to the caller's string.
 * write_sheet first asks which fields the AUDIO tracks agree on and writes those once at the top.
 * The track loop that follows consults the same answers, so a track does not repeat what the head
 * already says. Field values pass through the escaping helper before they reach a line, because a
 * raw quote or line break would change how the sheet is read. Nothing is kept between calls.
 */
#include "plugins/video/sdk/cue/cue_creator.h"

#include <cstdio>

#include "foundation/zcl/stringLite.h"

namespace {

// Compares without regard to ASCII case, so "audio" and "Audio" count too. The length test comes
// first and keeps the loop inside the string.
bool is_audio(const cue_creator::t_entry& entry) {
    const std::string& t = entry.m_track_type;
    if (t.size() != 5) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        char c = t[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != "AUDIO"[i]) return false;
    }
    return true;
}

bool has_field(const file_info& info, const char* name) { return info.find_meta_field(name) != field_not_found; }

} // namespace

// Example: the text a"b, CR LF, c comes out as a'b\c, while a CR or LF on its own turns into "_".
// The cast to unsigned char matters: where char is signed, the bytes of UTF-8 letters are negative
// and would otherwise fall below 0x20 and be lost.
std::string cue_value_for_sheet(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') out += '\'';
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') out += '\\', ++i;
        else if (static_cast<unsigned char>(c) < 0x20) out += '_';
        else out += c;
    }
    return out;
}

std::string cue_meta_value_for_sheet(const file_info& info, const char* name) {
    const std::size_t index = info.find_meta_field(name);
    if (index == field_not_found) return {};
    zcl::stringLite joined;
    info.join_meta_values(index, joined);
    return cue_value_for_sheet(joined.c_str());
}

// One AUDIO track without the field is enough for false; tracks of another type are skipped. The
// comparison is on the joined text, so the two values "A" and "B" equal the single value "A, B".
bool cue_all_tracks_share_field(const cue_creator::t_entry_list& list, const char* name) {
    bool first = true;
    std::string value;
    for (const auto& entry : list) {
        if (!is_audio(entry)) continue;
        const std::size_t index = entry.m_infos.find_meta_field(name);
        if (index == field_not_found) return false;
        zcl::stringLite joined;
        entry.m_infos.join_meta_values(index, joined);
        if (first) value = joined.c_str(), first = false;
        else if (value != joined.c_str()) return false;
    }
    return true;
}

namespace cue_creator {

// The flags computed here steer both halves: a true flag allows the line in the head and
// suppresses it under the tracks. A field added to one half has to be added to the other, or its
// value is written twice or dropped.
void write_sheet(std::string& out, const t_entry_list& list) {
    if (list.get_count() == 0) return;
    auto line = [&](const std::string& text) { out += text, out += "\r\n"; };
    auto quoted = [](const std::string& value) { return "\"" + value + "\""; };

    const bool album_artist = cue_all_tracks_share_field(list, "album artist");
    bool artist = cue_all_tracks_share_field(list, "artist");
    const bool album = cue_all_tracks_share_field(list, "album");
    const bool genre = cue_all_tracks_share_field(list, "genre");
    const bool date = cue_all_tracks_share_field(list, "date");
    const bool discid = cue_all_tracks_share_field(list, "discid");
    const bool comment = cue_all_tracks_share_field(list, "comment");
    const bool catalog = cue_all_tracks_share_field(list, "catalog");
    const bool songwriter = cue_all_tracks_share_field(list, "songwriter");

    // One AUDIO track can supply the shared values, since a flag is true only if the AUDIO tracks
    // agree. The album gain and peak are taken from this track without such a comparison.
    const t_entry* first_audio = nullptr;
    for (const auto& entry : list)
        if (!first_audio && is_audio(entry)) first_audio = &entry;
    if (first_audio) {
        const file_info& info = first_audio->m_infos;
        auto value = [&](const char* name) { return cue_meta_value_for_sheet(info, name); };
        if (genre) line("REM GENRE " + value("genre"));
        if (date) line("REM DATE " + value("date"));
        if (discid) line("REM DISCID " + value("discid"));
        if (comment) line("REM COMMENT " + value("comment"));
        if (catalog) line("CATALOG " + value("catalog"));
        if (songwriter) line("SONGWRITER " + quoted(value("songwriter")));
        if (album_artist) {
            line("PERFORMER " + quoted(value("album artist")));
            // The head has room for one PERFORMER and the album artist has taken it. Clearing the
            // flag makes the tracks write their own artist, even when they share it.
            artist = false;
        } else if (artist) {
            line("PERFORMER " + quoted(value("artist")));
        }
        if (album) line("TITLE " + quoted(value("album")));
        const replaygain_record rg = info.load_replaygain();
        char text[16];
        if (rg.is_album_gain_set() && replaygain_format_gain(rg.album_gain, text))
            line(std::string("REM REPLAYGAIN_ALBUM_GAIN ") + text);
        if (rg.is_album_peak_set() && replaygain_format_peak(rg.album_peak, text))
            line(std::string("REM REPLAYGAIN_ALBUM_PEAK ") + text);
    }

    // Consecutive tracks of one file share a FILE line. Files in the order A, A, B, A give three
    // FILE lines, because only the previous name is remembered.
    std::string last_file;
    for (const auto& entry : list) {
        const file_info& info = entry.m_infos;
        auto value = [&](const char* name) { return cue_meta_value_for_sheet(info, name); };
        // File names and flags are escaped like values: a quote or a line
        // break in them would end the line or the quoted name early.
        if (entry.m_file != last_file) {
            line("FILE " + quoted(cue_value_for_sheet(entry.m_file)) + " " +
                 (entry.m_file_type.empty() ? std::string("WAVE") : entry.m_file_type));
            last_file = entry.m_file;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%02u", entry.m_track_number);
        line(std::string("  TRACK ") + number + " " + (entry.m_track_type.empty() ? "AUDIO" : entry.m_track_type));
        if (has_field(info, "title")) line("    TITLE " + quoted(value("title")));
        // With the album artist at the head, a track that has no artist gets an empty PERFORMER,
        // so the head's name does not pass for the track's own.
        if (has_field(info, "artist") && !artist) line("    PERFORMER " + quoted(value("artist")));
        else if (album_artist && !has_field(info, "artist")) line("    PERFORMER \"\"");
        if (!songwriter && has_field(info, "songwriter")) line("    SONGWRITER " + quoted(value("songwriter")));
        if (has_field(info, "isrc")) line("    ISRC " + value("isrc"));
        if (!date && has_field(info, "date")) line("    REM DATE " + value("date"));
        if (!comment && has_field(info, "comment")) line("    REM COMMENT " + value("comment"));
        const replaygain_record rg = info.load_replaygain();
        char text[16];
        if (rg.is_track_gain_set() && replaygain_format_gain(rg.track_gain, text))
            line(std::string("    REM REPLAYGAIN_TRACK_GAIN ") + text);
        if (rg.is_track_peak_set() && replaygain_format_peak(rg.track_peak, text))
            line(std::string("    REM REPLAYGAIN_TRACK_PEAK ") + text);
        if (!entry.m_flags.empty()) line("    FLAGS " + cue_value_for_sheet(entry.m_flags));
        const t_cuesheet_index_list& l = entry.m_index_list;
        // A start of the gap below zero lies before the file's audio, so its length is written
        // instead of a position. Gap 178 and start 180 give INDEX 00 at 178 seconds; gap -2 and
        // start 0 give a PREGAP of 2 seconds. Equal values mean no gap and no line.
        if (l[0] < l[1]) {
            if (l[0] >= 0) line("    INDEX 00 " + cue_seconds_to_index_time(l[0]));
            else line("    PREGAP " + cue_seconds_to_index_time(l[1] - l[0]));
        }
        line("    INDEX 01 " + cue_seconds_to_index_time(l[1]));
        // The first index that is not above zero ends the list, so later ones are written only if
        // they follow without a hole.
        for (unsigned n = 2; n < 100 && l[n] > 0; ++n) {
            std::snprintf(number, sizeof number, "%02u", n);
            line(std::string("    INDEX ") + number + " " + cue_seconds_to_index_time(l[n]));
        }
    }
}

} // namespace cue_creator
