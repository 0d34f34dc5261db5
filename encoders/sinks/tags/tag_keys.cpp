// Canonical tag keys and the item-code table.
#include "encoders/sinks/tags/tag_keys.h"

#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sinks/tags/itunes_metadata.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Maps the many spellings of a tag name to one key and tidies track and disc numbers.
// canonicalTagKey normalises a name with normaliseKeyText, looks it up in a constant table and
// upper-cases the original when it is not found. normalizeTrackDiscTags runs each key of a map
// through it, collects the numbers and totals on the way and writes them back as joined texts
// after the walk. tagNameForAtom is a separate lookup that goes from an MP4 item code straight to
// a key. The tables are built once and not changed afterwards.
const std::map<std::string, std::string>& canonicalKeyTable() {
    static const std::map<std::string, std::string> table = [] {
        // Each row gives the canonical key and the names that lead to it. The names must be in the
        // form normaliseKeyText returns, lower case without spaces, hyphens or underscores; "album
        // artist" in a list would never be matched. A name listed in two rows would end up with
        // the later one.
        const std::pair<const char*, std::vector<const char*>> rows[] = {
            {"album", {"album"}},
            {"ALBUM ARTIST", {"albumartist"}},
            {"ALBUMARTISTSORT", {"albumartistsort", "albumartistsortorder"}},
            {"ALBUMSORT", {"albumsort", "albumsortorder"}},
            {"artist", {"artist"}},
            {"ARTISTSORT", {"artistsort", "artistsortorder"}},
            {"BAND", {"band"}},
            {"comments", {"comment", "comments"}},
            {"composer", {"composer", "songwriter"}},
            {"COMPOSERSORT", {"composersort", "composersortorder"}},
            {"copyright", {"copyright"}},
            {"DESCRIPTION", {"description"}},
            {"DISC NUMBER", {"disc", "discnumber"}},
            {"encoding application", {"encodedby", "encoder", "encodingapplication"}},
            {"genre", {"genre"}},
            {"GROUPING", {"contentgroup", "grouping"}},
            {"iTunes:cpil", {"compilation", "itunes:cpil", "itunescompilation"}},
            {"iTunes:sosn", {"itunes:sosn", "tvshowsort"}},
            {"iTunes:tven", {"tvepisodeid"}},
            {"iTunes:tvnn", {"itunes:tvnn", "tvnetwork"}},
            {"iTunes:tvsh", {"itunes:tvsh", "tvshow"}},
            {"LONG DESCRIPTION", {"longdescription", "synopsis"}},
            {"LYRICS", {"lyrics", "unsyncedlyrics"}},
            {"PERFORMER", {"performer"}},
            {"recorded date", {"recorddate", "recordeddate"}},
            {"tempo", {"bpm", "tempo"}},
            {"time signature", {"timesignature"}},
            {"title", {"title"}},
            {"TITLESORT", {"titlesort", "titlesortorder"}},
            {"TOTAL DISCS", {"disctotal", "totaldiscs"}},
            {"TOTAL TRACKS", {"totaltracks", "tracktotal"}},
            {"track number", {"track", "tracknumber"}},
            {"year", {"date", "year", "yearrel"}},
        };
        std::map<std::string, std::string> t;
        for (const auto& [canonical, keys] : rows)
            for (const char* key : keys)
                t[key] = canonical;
        // The normalised key keeps its lower case after "iTunes:".
        for (const char* code :
             {"akid", "apid", "atid", "catg", "cmid", "cnid", "geid", "hdvd", "keyw", "pcst", "pgap", "plid",
              "purl", "rtng", "sfid", "stik", "tvep", "tvsn", "xid"})
            t[std::string("itunes:") + code] = std::string("iTunes:") + code;
        return t;
    }();
    return table;
}

std::string upperAscii(std::string text) {
    // Only the 26 ASCII letters change, so the bytes of UTF-8 sequences stay intact whatever the
    // locale: "Café" becomes "CAFé".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string numberText(unsigned number, unsigned total) {
    // Two 10-digit numbers, the slash and the terminator take 22 bytes, so the text fits.
    char buffer[32];
    // A total of 0 stands for an unknown one and is left out, so "3/0", as the MP4 reader gives
    // for a track without a total, becomes "3".
    if (total)
        std::snprintf(buffer, sizeof buffer, "%u/%u", number, total);
    else
        std::snprintf(buffer, sizeof buffer, "%u", number);
    return buffer;
}

} // namespace

std::string canonicalTagKey(const std::string& key) {
    const auto& table = canonicalKeyTable();
    auto it = table.find(normaliseKeyText(key));
    // The fallback starts from the key as given, not from its normalised form, so separators
    // survive: "Media-Type" gives "MEDIA-TYPE".
    return it == table.end() ? upperAscii(key) : it->second;
}

TagMap normalizeTrackDiscTags(const TagMap& raw) {
    TagMap result;
    // Zero means not seen. The values live outside the loop because a number and its total can
    // arrive under different keys in either order.
    unsigned track = 0, trackTotal = 0, disc = 0, discTotal = 0;
    for (const auto& [key, value] : raw) {
        std::string canonical = canonicalTagKey(key);
        // These comparisons must match the spelling in canonicalKeyTable exactly, including the
        // mixed case of "track number" and "DISC NUMBER"; otherwise the tag would fall through to
        // the plain copy below.
        if (canonical == "track number")
            std::sscanf(value.c_str(), "%u/%u", &track, &trackTotal);
        else if (canonical == "TOTAL TRACKS")
            std::sscanf(value.c_str(), "%u", &trackTotal);
        else if (canonical == "DISC NUMBER")
            std::sscanf(value.c_str(), "%u/%u", &disc, &discTotal);
        else if (canonical == "TOTAL DISCS")
            std::sscanf(value.c_str(), "%u", &discTotal);
        else
            result[canonical] = value;
    }
    // Written after the loop, once both parts are known: "track number" = "03" with "TOTAL TRACKS"
    // = "12" gives "3/12". A total without a number produces no entry.
    if (track) result["track number"] = numberText(track, trackTotal);
    if (disc) result["DISC NUMBER"] = numberText(disc, discTotal);
    return result;
}

std::optional<std::string> tagNameForAtom(uint32_t atom) {
    static const std::map<uint32_t, std::string> table = [] {
        // Codes whose next letter is a hex digit are split into two literals so that the escape
        // ends after A9. Two codes may share a key: "gnre" and "\xA9gen" both give "genre".
        const std::pair<const char*, const char*> rows[] = {
            {"aART", "ALBUM ARTIST"},
            {"covr", "COVER ART"},
            {"cprt", "copyright"},
            {"desc", "DESCRIPTION"},
            {"disk", "DISC NUMBER"},
            {"gnre", "genre"},
            {"ldes", "LONG DESCRIPTION"},
            {"soaa", "ALBUMARTISTSORT"},
            {"soal", "ALBUMSORT"},
            {"soar", "ARTISTSORT"},
            {"soco", "COMPOSERSORT"},
            {"sonm", "TITLESORT"},
            {"tmpo", "tempo"},
            {"trkn", "track number"},
            {"\xA9"
             "ART",
             "artist"},
            {"\xA9"
             "alb",
             "album"},
            {"\xA9"
             "cmt",
             "comments"},
            {"\xA9"
             "day",
             "year"},
            {"\xA9"
             "enc",
             "encoded by"},
            {"\xA9gen", "genre"},
            {"\xA9grp", "GROUPING"},
            {"\xA9lyr", "LYRICS"},
            {"\xA9nam", "title"},
            {"\xA9too", "encoding application"},
            {"\xA9wrt", "composer"},
        };
        std::map<uint32_t, std::string> t;
        for (const auto& [atom, key] : rows)
            t[fourccOf(atom)] = key;
        // These codes carry their own name behind "iTunes:" in the exact case of the code, so
        // 'plID' gives "iTunes:plID". That key leads back to the same code through tagKeyToAtom,
        // which ignores case.
        for (const char* code :
             {"akID", "apID", "atID", "catg", "cmID", "cnID", "cpil", "geID", "hdvd", "keyw", "pcst", "pgap",
              "plID", "purd", "purl", "rtng", "sfID", "sosn", "stik", "tvep", "tvnn", "tvsh", "tvsn"})
            t[fourccOf(code)] = std::string("iTunes:") + code;
        // The code is padded to four characters with a space that the key leaves out, so it cannot
        // share the loop above.
        t[fourccOf("xid ")] = "iTunes:xid";
        return t;
    }();
    auto it = table.find(atom);
    // No name is a normal outcome for unfamiliar codes; itemsToTagMap skips such items.
    if (it == table.end()) return std::nullopt;
    return it->second;
}
