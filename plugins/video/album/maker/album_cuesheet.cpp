/*
 * Turns the chosen media of a release search into cue sheet text in two passes. The first puts the
 * tracks of all rows on one timeline in seconds, carrying each medium's end forward as the base of
 * the next. The second makes one cue entry per track and can compare a track's end with the
 * following start, because all starts are known by then.
 */
#include "plugins/video/album/maker/album_cuesheet.h"

#include <cstdio>
#include <utility>

#include "plugins/video/sdk/cue/cue_creator.h"

namespace zu::album {

std::string UnquotedReleaseValue(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    std::string value = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    // Emptiness is tested again because a value that was a single quote mark is already gone here,
    // and back() needs a character.
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

std::string CueSafeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The cast keeps UTF-8 bytes of 0x80 and up, which would compare below 0x20 where char is
    // signed.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    return out;
}

namespace {

// Whole minutes (more than 59 allowed), seconds and no frames.
std::string GapTime(int seconds) {
    char text[32];
    // 3725 seconds gives 62:05:00.
    std::snprintf(text, sizeof text, "%02d:%02d:00", seconds / 60, seconds % 60);
    return text;
}

struct PlacedTrack {
    // Points into the search result, so it is valid only while that result stays alive and
    // unchanged.
    const release_db::Track* track;
    long long start;
};

} // namespace

std::string BuildCuesheet(const release_db::SearchResult& result,
                          const std::vector<std::pair<int, int>>& rows, int item_length) {
    if (rows.empty()) return {};
    std::vector<PlacedTrack> placed;
    std::string artist, album, date;
    long long base = 0;
    for (const auto& [release_index, medium_index] : rows) {
        if (release_index < 0 || release_index >= result.releases_size()) return {};
        const release_db::Release& release = result.releases(release_index);
        if (medium_index < 0 || medium_index >= release.media_size()) return {};
        if (placed.empty()) {
            artist = CueSafeText(UnquotedReleaseValue(release.artist().name()));
            album = CueSafeText(UnquotedReleaseValue(release.title()));
            date = CueSafeText(UnquotedReleaseValue(release.date()));
        }
        // A medium without tracks leaves base as it was. If the first medium's last track starts
        // at 2400 and lasts 300, base becomes 2700, and a track at offset 2 on the next medium
        // starts at 2702.
        long long end = base;
        for (const release_db::Track& track : release.media(medium_index).tracks()) {
            const long long start = base + track.offset();
            placed.push_back({&track, start});
            end = start + track.length();
        }
        base = end;
    }

    cue_creator::t_entry_list list;
    uint32_t number = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const release_db::Track& track = *placed[i].track;
        const long long start = placed[i].start;
        const long long end = i + 1 < placed.size() ? placed[i + 1].start : item_length;
        cue_creator::t_entry entry;
        entry.m_file = "CDImage.wav";
        entry.m_track_type = "AUDIO";
        entry.m_track_number = ++number;
        entry.m_infos.replace_meta_field("artist", artist.c_str());
        entry.m_infos.replace_meta_field("album", album.c_str());
        entry.m_infos.replace_meta_field("date", date.c_str());
        entry.m_infos.replace_meta_field("title", CueSafeText(track.title()).c_str());
        entry.m_infos.set_duration(track.length());
        // The time is relative to the track's own start: with start 100, length 200 and the next
        // start at 310, 300 < 310 gives 03:20:00.
        if (start + track.length() < end)
            entry.m_infos.replace_info_field("index 02", GapTime(track.length()).c_str());
        cue_index_list_from_info(entry.m_index_list, entry.m_infos, double(start));
        list.insert_last(std::move(entry));
    }
    std::string text;
    cue_creator::write_sheet(text, list);
    return text;
}

} // namespace zu::album
