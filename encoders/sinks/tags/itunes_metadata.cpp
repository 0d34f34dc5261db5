// iTunes metadata items and the 'meta' box.
#include "encoders/sinks/tags/itunes_metadata.h"

#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace {

// Turns a sink's tag map into MP4 metadata items and writes those items out as a 'meta' box.
// buildMetadataItems looks up the code of a tag key through tagKeyToAtom, which searches a table
// of normalised names, then takes the storage form from atomDataType and encodes the value as
// integer bytes, a number pair or the unchanged string. Track and disc numbers and totals may come
// from separate tags, so they are gathered during the walk and written after it. serializeMetaBox
// then wraps the finished items in nested boxes without looking into their values. The only state
// kept between calls is the constant lookup tables.
const std::map<std::string, uint32_t>& keyTable() {
    static const std::map<std::string, uint32_t> table = [] {
        struct Row {
            const char* atom;
            std::vector<const char*> keys;
        };
        // Some codes are split into two literals because a hex escape takes in every hex digit
        // that follows: in "\xA9" "ART" the A would otherwise become part of the escape. "\xA9nam"
        // needs no split, as n is not a hex digit.
        const Row rows[] = {
            {"\xA9nam", {"title"}},
            {"\xA9"
             "ART",
             {"artist"}},
            {"aART", {"albumartist", "band"}},
            {"\xA9"
             "alb",
             {"album"}},
            {"\xA9gen", {"genre"}},
            {"\xA9"
             "day",
             {"date", "recordeddate", "year"}},
            {"\xA9wrt", {"composer"}},
            {"\xA9grp", {"contentgroup", "grouping"}},
            {"\xA9"
             "cmt",
             {"comment", "comments"}},
            {"\xA9lyr", {"lyrics", "unsyncedlyrics"}},
            {"\xA9"
             "enc",
             {"encodedby"}},
            {"\xA9too", {"encodingapplication"}},
            {"trkn", {"track", "tracknumber"}},
            {"disk", {"disc", "discnumber"}},
            {"tmpo", {"bpm", "tempo"}},
            {"cpil", {"compilation", "itunes:cpil", "itunescompilation"}},
            {"cprt", {"copyright"}},
            {"covr", {"coverart"}},
            {"desc", {"description"}},
            {"ldes", {"longdescription"}},
            {"sonm", {"titlesort", "titlesortorder"}},
            {"soar", {"artistsort", "artistsortorder"}},
            {"soaa", {"albumartistsort", "albumartistsortorder"}},
            {"soal", {"albumsort", "albumsortorder"}},
            {"soco", {"composersort", "composersortorder"}},
        };
        std::map<std::string, uint32_t> t;
        for (const auto& row : rows)
            for (const char* key : row.keys)
                t[key] = fourccOf(row.atom);
        // These codes are reached through their own name behind "iTunes:". The key is normalised
        // like a looked-up key, so "plID" is stored under "itunes:plid", while the value keeps the
        // exact case of the code.
        for (const char* atom :
             {"akID", "apID", "atID", "catg", "cmID", "cnID", "geID", "hdvd", "keyw", "pcst", "pgap",
              "plID", "purd", "purl", "rtng", "sfID", "sosn", "stik", "tvep", "tvnn", "tvsh", "tvsn"})
            t[normaliseKeyText(std::string("iTunes:") + atom)] = fourccOf(atom);
        // The code has four characters including a trailing space, which the key text does not
        // have, so it cannot come from the loop above.
        t["itunes:xid"] = fourcc("xid ");
        // Totals get pseudo codes so that buildMetadataItems can recognise them and fold them into
        // the number pair; they must not reach an item.
        t["totaltracks"] = t["tracktotal"] = kAtomTrackTotal;
        t["disctotal"] = t["totaldiscs"] = kAtomDiscTotal;
        return t;
    }();
    return table;
}

// The decimal number of an integer item: leading white space, one sign (a
// minus negates modulo 2^64), digits up to the first other character.
bool readInteger(const std::string& text, uint64_t* value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(uint8_t(text[i])))
        ++i;
    bool negative = false;
    // The sign is consumed whether it is plus or minus; a second sign is then no digit and makes
    // the text fail.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        uint64_t d = uint64_t(text[i] - '0');
        // Tests before multiplying, so v * 10 + d cannot wrap. With v = 1844674407370955161 a
        // digit 5 still gives exactly UINT64_MAX, while a digit 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // Without a digit the text is no number, and *value is left unset; "12 bpm" gives 12, "bpm"
    // fails.
    if (!digits) return false;
    *value = negative ? uint64_t(0) - v : v;
    return true;
}

// Writes only what was found, so an earlier total survives a plain number: "3/12" sets both, "3"
// sets the number and leaves a total read from another tag, and text without a leading number
// changes nothing.
void scanNumberAndTotal(const std::string& text, uint32_t* number, uint32_t* total) {
    unsigned n = 0, t = 0;
    int got = std::sscanf(text.c_str(), "%u/%u", &n, &t);
    if (got >= 1) *number = n;
    if (got == 2) *total = t;
}

std::string numberPair(uint32_t number, uint32_t total, bool trailingZeros) {
    // Two zero bytes, then number and total as 16-bit big-endian values: 3 of 12 gives 00 00 00 03
    // 00 0C. A track record has two more zero bytes, a disc record ends here.
    std::string v{0, 0, char(number >> 8), char(number), char(total >> 8), char(total)};
    if (trailingZeros) v += std::string(2, '\0');
    return v;
}

} // namespace

std::string normaliseKeyText(const std::string& key) {
    std::string out;
    for (char c : key) {
        // Other punctuation stays, above all the colon: "iTunes:stik" becomes "itunes:stik" and
        // does not match a plain "stik".
        if (c == ' ' || c == '-' || c == '_') continue;
        // Plain ASCII arithmetic keeps the result independent of the locale and leaves the bytes
        // of UTF-8 sequences alone.
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

uint32_t tagKeyToAtom(const std::string& key) {
    const auto& table = keyTable();
    auto it = table.find(normaliseKeyText(key));
    // Zero can mark an unknown key because no table entry has that value.
    return it == table.end() ? 0 : it->second;
}

AtomDataType atomDataType(uint32_t atom) {
    // Only codes that are not plain text are listed; the lookup below falls back to UTF-8 with
    // width 0. A new integer code needs its byte width here, since buildMetadataItems writes
    // exactly that many bytes.
    static const std::map<uint32_t, AtomDataType> table{
        {fourcc("akID"), {kDataInteger, 1}},  {fourcc("atID"), {kDataInteger, 4}},
        {fourcc("cmID"), {kDataInteger, 4}},  {fourcc("cnID"), {kDataInteger, 4}},
        {fourcc("cpil"), {kDataInteger, 1}},  {fourcc("disk"), {kDataImplicit, 0}},
        {fourcc("geID"), {kDataInteger, 4}},  {fourcc("hdvd"), {kDataInteger, 1}},
        {fourcc("pcst"), {kDataInteger, 1}},  {fourcc("pgap"), {kDataInteger, 1}},
        {fourcc("plID"), {kDataInteger, 8}},  {fourcc("purl"), {kDataImplicit, 0}},
        {fourcc("rtng"), {kDataInteger, 1}},  {fourcc("sfID"), {kDataInteger, 4}},
        {fourcc("stik"), {kDataInteger, 1}},  {fourcc("tmpo"), {kDataInteger, 2}},
        {fourcc("trkn"), {kDataImplicit, 0}}, {fourcc("tvsn"), {kDataInteger, 4}},
    };
    auto it = table.find(atom);
    return it == table.end() ? AtomDataType{kDataUtf8, 0} : it->second;
}

uint8_t imageDataType(const std::string& bytes) {
    if (bytes.size() < 4) return kDataImplicit;
    // The length is passed explicitly so that the comparison covers exactly n bytes; the size test
    // above guarantees they exist.
    auto starts = [&](const char* head, size_t n) { return bytes.compare(0, n, head, n) == 0; };
    if (starts("GIF8", 4)) return kDataGif;
    if (starts("\x89PNG", 4)) return kDataPng;
    if (starts("\xFF\xD8\xFF\xE0", 4)) return kDataJpeg;
    if (starts("BM", 2)) return kDataBmp;
    return kDataImplicit;
}

std::vector<MetadataItem> buildMetadataItems(const TagMap& tags) {
    std::vector<MetadataItem> items;
    uint32_t track = 0, trackTotal = 0, disc = 0, discTotal = 0;
    for (const auto& [key, value] : tags) {
        uint32_t atom = tagKeyToAtom(key);
        if (atom == 0) {
            // The freeform name is the key as the map holds it, not its normalised form, so its
            // spelling survives a round trip.
            items.push_back({kAtomFreeform, "com.apple.iTunes", key,
                             key == "Encoding Params" ? kDataImplicit : kDataUtf8, value});
            continue;
        }
        if (atom == kAtomTrackTotal || atom == kAtomDiscTotal) {
            unsigned total;
            // A total that does not parse leaves the one gathered so far.
            if (std::sscanf(value.c_str(), "%u", &total) == 1)
                (atom == kAtomTrackTotal ? trackTotal : discTotal) = total;
            continue;
        }
        AtomDataType type = atomDataType(atom);
        if (type.type == kDataInteger) {
            uint64_t number;
            if (!readInteger(value, &number)) continue;
            std::string bytes;
            // Most significant byte first: a tempo of 120 with width 2 uses shifts 8 and 0 and
            // gives 00 78. A negative number has wrapped modulo 2^64, so -1 with width 1 gives FF,
            // which the reader's sign extension turns back into -1.
            for (int shift = (type.width - 1) * 8; shift >= 0; shift -= 8)
                bytes += char(number >> shift);
            items.push_back({atom, {}, {}, kDataInteger, bytes});
        } else if (atom == fourcc("trkn")) {
            scanNumberAndTotal(value, &track, &trackTotal);
        } else if (atom == fourcc("disk")) {
            scanNumberAndTotal(value, &disc, &discTotal);
        } else {
            items.push_back({atom, {}, {}, type.type, value});
        }
    }
    // The pairs wait until here because the total may come before or after the number in key
    // order. A number of 0 means none was found, and then a total alone writes nothing.
    if (track) items.push_back({fourcc("trkn"), {}, {}, kDataImplicit, numberPair(track, trackTotal, true)});
    if (disc) items.push_back({fourcc("disk"), {}, {}, kDataImplicit, numberPair(disc, discTotal, false)});
    return items;
}

std::vector<uint8_t> serializeMetaBox(const std::vector<MetadataItem>& items) {
    BoxWriter w;
    w.openFull("meta", 0, 0);
    w.openFull("hdlr", 0, 0);
    // The handler body is a zero word, the handler type, a manufacturer code and nine zero bytes:
    // two reserved words and the terminator of an empty name.
    w.u32(0);
    w.code("mdir");
    w.code("appl");
    w.zeros(9);
    w.close();
    w.open("ilst");
    for (const auto& item : items) {
        w.open(item.atom);
        // A freeform item is identified by its 'mean' and 'name' boxes, which come ahead of
        // 'data'; other items are identified by their code alone.
        if (item.atom == kAtomFreeform) {
            w.openFull("mean", 0, 0);
            w.bytes(item.mean);
            w.close();
            w.openFull("name", 0, 0);
            w.bytes(item.name);
            w.close();
        }
        w.open("data");
        // Three zero bytes and the type byte form one 32-bit type field, followed by a zero locale
        // word. parseUserDataItems relies on this layout when it skips 8 bytes to the value.
        w.u24(0);
        w.u8(item.dataType);
        w.u32(0);
        w.bytes(item.value);
        // Boxes close innermost first: this ends 'data', the next call ends the item. Every open
        // needs its close, or later items would end up nested in this one.
        w.close();
        w.close();
    }
    w.close();
    w.close();
    return w.take();
}
