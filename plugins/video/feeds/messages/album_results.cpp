/*
 * Turns the XML replies of a release search into release messages in two steps. ReleasesOfReply
 * builds the releases with one entry per medium but no tracks; FillTracks later adds the tracks
 * from a second reply to the media already there. The two steps meet by position: medium 2 of the
 * track reply fills the second medium entry, so the order of the media must not change in between.
 * ReleaseRows flattens the result for a list, and the save and restore functions keep it in a file
 * tied to one item.
 */
#include "plugins/video/feeds/messages/album_results.h"

#include <cmath>
#include <cstdlib>

#include "plugins/video/feeds/messages/stored_message.h"

namespace messages {
namespace {

// Drops GetText's success flag. Code that must tell a missing element from a present one, as for
// the area or the track length, calls GetText itself.
std::string TextOf(const util::XmlNode& node, const std::string& path) {
    std::string text;
    node.GetText(path, text);
    return text;
}

const util::XmlNode* Found(const util::XmlNode& node, const std::string& path) {
    return node.Find(path);
}

// Attribute as a 64-bit number; false when missing or not a number.
bool Number(const util::XmlNode& node, const char* name, int64_t& out) {
    return node.GetAttribute(name, out);
}

void AppendJoined(std::string& text, const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
}

release_db::Release ReleaseOf(const util::XmlNode& node, const std::string& id) {
    release_db::Release release;
    release.set_id(id);
    std::string score;
    node.GetAttribute("ext:score", score);
    release.set_score(score);
    auto* artist = release.mutable_artist();
    std::string name = TextOf(node, "artist-credit/name-credit/artist/name");
    std::string disambiguation;
    // The disambiguation becomes part of the artist name: "Nova" with "UK band" is stored as "Nova
    // UK band".
    if (node.GetText("artist-credit/name-credit/artist/disambiguation", disambiguation))
        name += " " + disambiguation;
    artist->set_name(name);
    if (const auto* aliases = Found(node, "artist-credit/name-credit/artist/alias-list"))
        for (const auto& alias : aliases->children)
            if (alias.name == "alias" && alias.text != name) artist->add_aliases(alias.text);
    release.set_title(TextOf(node, "title"));
    release.set_date(TextOf(node, "date"));
    release.set_country(TextOf(node, "country"));
    if (const auto* events = Found(node, "release-event-list")) {
        for (const auto& event : events->children) {
            if (event.name != "release-event") continue;
            // Each event becomes one line of text: date 1999-05-03, area Japan and code JP give
            // "1999-05-03, Japan (JP)". Parts that are missing are left out with their
            // punctuation.
            std::string text = TextOf(event, "date");
            std::string area;
            if (event.GetText("area/name", area)) {
                if (!text.empty()) text += ", ";
                text += area;
            }
            std::string codes;
            if (const auto* list = Found(event, "area/iso-3166-1-code-list"))
                for (const auto& code : list->children)
                    if (code.name == "iso-3166-1-code") AppendJoined(codes, code.text);
            if (!codes.empty()) text += " (" + codes + ")";
            release.add_events(text);
        }
    }
    // Primary and secondary types share one field, such as "Album, Compilation, Live". Without a
    // primary type the text starts at the first secondary one.
    std::string type = TextOf(node, "release-group/primary-type");
    if (const auto* secondary = Found(node, "release-group/secondary-type-list"))
        for (const auto& item : secondary->children)
            if (item.name == "secondary-type") AppendJoined(type, item.text);
    release.set_type(type);
    release.set_status(TextOf(node, "status"));
    release.set_disambiguation(TextOf(node, "disambiguation"));
    std::string packaging;
    // The literal "None" is treated like a missing element, so the field stays unset.
    if (node.GetText("packaging", packaging) && packaging != "None") release.set_packaging(packaging);
    if (const auto* media = Found(node, "medium-list")) {
        for (const auto& medium : media->children) {
            if (medium.name != "medium") continue;
            // The entry is added even when format or track count is missing. Skipping it would
            // shift the later media, and FillTracks would put their tracks on the wrong one.
            auto* out = release.add_media();
            out->set_format(TextOf(medium, "format"));
            int32_t count = 0;
            if (medium.GetAttribute("track-list?count", count)) out->set_track_count(count);
        }
    }
    return release;
}

} // namespace

std::vector<release_db::Release> ReleasesOfReply(const util::XmlNode& root) {
    std::vector<release_db::Release> out;
    // The list may be the document element itself or lie beneath it. A reply without a list and
    // one with an empty list both give an empty result.
    const util::XmlNode* list = root.name == "release-list" ? &root : root.Find("release-list");
    if (!list) return out;
    for (const auto& node : list->children) {
        std::string id;
        if (node.name == "release" && node.GetAttribute("id", id)) out.push_back(ReleaseOf(node, id));
    }
    return out;
}

void FillTracks(release_db::Release& release, const util::XmlNode& root) {
    const util::XmlNode* list = root.name == "release" ? root.Find("medium-list") : root.Find("release/medium-list");
    if (!list) return;
    int64_t media_count = 0;
    if (!Number(*list, "count", media_count)) return;
    for (const auto& medium : list->children) {
        if (medium.name != "medium") continue;
        int64_t position = 0;
        // Positions count from 1, and the list's own count is their upper limit. The next check
        // also drops media that the search result did not have, which keeps the mutable_media
        // index in range.
        if (!Number(medium, "position", position) || position < 1 || position > media_count) continue;
        if (position > release.media_size()) continue;
        const util::XmlNode* tracks = medium.Find("track-list");
        int64_t count = 0;
        if (!tracks || !Number(*tracks, "count", count) || count <= 0) continue;
        // The count comes from the reply: never more entries than it holds.
        int64_t present = 0;
        for (const auto& track : tracks->children)
            if (track.name == "track") ++present;
        if (count > present) count = present;
        // No sheet numbers more tracks than 999.
        if (count > 999) count = 999;
        auto* out = release.mutable_media(int(position - 1));
        // Indexes below are relative to first, so tracks the medium already holds stay untouched;
        // a second call for the same release adds a second set after them.
        const int first = out->tracks_size();
        // All entries are made before any is filled, so tracks may come in any document order. A
        // number with no matching track keeps a blank entry, and the tracks after it keep their
        // places.
        for (int64_t i = 0; i < count; ++i) out->add_tracks();
        // Starts again at 0 for each medium and grows in document order. It adds up the rounded
        // lengths, so each offset agrees with the lengths stored before it: 216 and 181 seconds
        // put the third track at 397.
        int32_t offset = 0;
        for (const auto& track : tracks->children) {
            if (track.name != "track") continue;
            int64_t index = 0;
            if (!Number(track, "position", index) || index < 1 || index > count) continue;
            auto* entry = out->mutable_tracks(first + int(index - 1));
            entry->set_title(TextOf(track, "recording/title"));
            std::string length_text;
            if (track.GetText("length", length_text)) {
                const int64_t ms = std::strtoll(length_text.c_str(), nullptr, 10);
                // Rounds to the nearest second: 215499 ms gives 215, 215500 ms gives 216.
                const int32_t seconds = int32_t((ms + 500) / 1000);
                entry->set_length(seconds);
                entry->set_offset(offset);
                offset += seconds;
            }
        }
    }
}

// Releases with two media and one medium give (0,0), (0,1), (1,0). A release without media gets no
// row.
std::vector<std::pair<int, int>> ReleaseRows(const release_db::SearchResult& result) {
    std::vector<std::pair<int, int>> rows;
    for (int r = 0; r < result.releases_size(); ++r)
        for (int m = 0; m < result.releases(r).media_size(); ++m) rows.emplace_back(r, m);
    return rows;
}

std::string AlbumDataFile() {
    return ProfileFilePath("make_album_data.2.bin");
}

bool RestoreAlbumData(const std::string& path, const std::string& remembered_item, const std::string& item,
                      release_db::SearchResult& result) {
    // Checked before the file is read, so result is untouched on a mismatch. The empty test is
    // needed because two empty items would otherwise count as equal.
    if (item.empty() || remembered_item != item) return false;
    return LoadMessageFile(path, result);
}

// The item is not among the arguments, so the caller has to remember it separately for
// RestoreAlbumData to compare.
bool SaveAlbumData(const std::string& path, const release_db::SearchResult& result) {
    return SaveMessageFile(path, result);
}

} // namespace messages
