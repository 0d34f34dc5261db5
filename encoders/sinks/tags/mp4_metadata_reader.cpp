// Reading MP4 metadata and chapter lists.
#include "encoders/sinks/tags/mp4_metadata_reader.h"

#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sinks/tags/tag_keys.h"

#include <cstdio>
#include <functional>
#include <taglib/id3v1genres.h>

namespace {

// Calls visit(type, payload) for each box of bytes. A type of 0 ends the
// scan; a box declaring less than its own header or more than remains ends
// it after this box, so the scan always moves forward.
void scanBoxes(std::string_view bytes, const std::function<void(uint32_t, std::string_view)>& visit) {
    size_t at = 0;
    // at never passes the end, because the payload is limited to what remains, so this unsigned
    // subtraction cannot wrap. Fewer than 8 trailing bytes hold no header and are ignored.
    while (bytes.size() - at >= 8) {
        auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        uint64_t size = readBigEndian(p, 4);
        uint32_t type = uint32_t(readBigEndian(p + 4, 4));
        if (type == 0) return;
        size_t remaining = bytes.size() - at - 8;
        // The test for size < 8 comes first, so size - 8 is not evaluated when it would wrap. A
        // box declaring 20 bytes with only 16 left has 8 remaining after its header; 12 > 8 makes
        // it the last one, and its payload is cut to those 8.
        bool last = size < 8 || size - 8 > remaining;
        size_t payload = last ? remaining : size_t(size - 8);
        visit(type, bytes.substr(at + 8, payload));
        if (last || size < 8) return;
        at += 8 + payload;
    }
}

std::string_view skip(std::string_view bytes, size_t n) {
    // substr throws when the start lies beyond the end, so the count is limited first; skipping
    // too much gives an empty view.
    return bytes.substr(std::min(n, bytes.size()));
}

uint32_t readU16(std::string_view bytes, size_t at) {
    return bytes.size() >= at + 2
               ? uint32_t(readBigEndian(reinterpret_cast<const uint8_t*>(bytes.data() + at), 2))
               : 0;
}

std::string itemText(const MetadataItem& item) {
    char buffer[48];
    if (item.atom == fourccOf("trkn") || item.atom == fourccOf("disk")) {
        // A record too short to hold both numbers gives no text.
        if (item.value.size() < 6) return {};
        // The offsets match numberPair: bytes 2 and 3 hold the number, bytes 4 and 5 the total. 00
        // 00 00 03 00 0C gives "3/12"; a missing total shows as "3/0".
        std::snprintf(buffer, sizeof buffer, "%u/%u", readU16(item.value, 2), readU16(item.value, 4));
        return buffer;
    }
    if (item.atom == fourccOf("gnre")) {
        // The stored genre counts from 1 while TagLib's ID3v1 list counts from 0, so a stored 18
        // asks for genre 17, "Rock". A value too short reads as 0 and becomes -1, which the next
        // line rejects.
        int n = int(readU16(item.value, 0)) - 1;
        if (item.value.size() < 2 || n < 0 || n > 253) return {};
        return TagLib::ID3v1::genre(n).to8Bit(true);
    }
    if (item.dataType == kDataInteger) {
        size_t width = item.value.size();
        // Other widths give no text, which makes itemsToTagMap drop the item.
        if (width != 1 && width != 2 && width != 4 && width != 8) return {};
        uint64_t raw = readBigEndian(reinterpret_cast<const uint8_t*>(item.value.data()), int(width));
        // Two's complement of the value's own width.
        int shift = 64 - int(width) * 8;
        // Shifting left puts the value's own sign bit on top, and the signed shift back copies it
        // down: for one byte FF the shift is 56 and the result is -1, while 01 stays 1.
        int64_t value = int64_t(raw << shift) >> shift;
        return std::to_string(value);
    }
    return item.value;
}

} // namespace

std::vector<MetadataItem> parseUserDataItems(const std::string& payload) {
    std::vector<MetadataItem> items;
    scanBoxes(payload, [&](uint32_t type, std::string_view meta) {
        if (type != fourccOf("meta")) return;
        // 'meta' is a full box, so its version and flags (4 bytes) come before its child boxes;
        // without the skip they would be read as the first child's size.
        scanBoxes(skip(meta, 4), [&](uint32_t type, std::string_view ilst) {
            if (type != fourccOf("ilst")) return;
            scanBoxes(ilst, [&](uint32_t atom, std::string_view body) {
                MetadataItem item;
                item.atom = atom;
                scanBoxes(body, [&](uint32_t type, std::string_view box) {
                    if (type == fourccOf("data")) {
                        // The last byte of the 32-bit type field holds the type, as
                        // serializeMetaBox writes it. The value follows after 8 bytes, type and
                        // locale; a shorter box gives an empty value.
                        item.dataType = box.size() >= 4 ? uint8_t(box[3]) : 0;
                        item.value = std::string(skip(box, 8));
                    } else if (type == fourccOf("mean")) {
                        item.mean = std::string(skip(box, 4));
                    } else if (type == fourccOf("name")) {
                        item.name = std::string(skip(box, 4));
                    }
                });
                // Added even when no 'data' box was found; its value is then empty, and
                // itemsToTagMap leaves it out.
                items.push_back(std::move(item));
            });
        });
    });
    return items;
}

TagMap itemsToTagMap(const std::vector<MetadataItem>& items) {
    TagMap tags;
    for (const auto& item : items) {
        std::string text = itemText(item);
        if (text.empty()) continue;
        std::string key;
        if (item.atom == kAtomFreeform) {
            key = item.name;
        } else if (auto name = tagNameForAtom(item.atom)) {
            key = *name;
        } else {
            continue;
        }
        // emplace does not replace an existing entry. 'gnre' and the text genre item both map to
        // "genre", for example, and whichever comes first in the file stays.
        tags.emplace(key, std::move(text));
    }
    return tags;
}

std::vector<Chapter> parseChapterList(const std::string& payload) {
    std::vector<Chapter> chapters;
    scanBoxes(payload, [&](uint32_t type, std::string_view box) {
        if (type != fourccOf("chpl")) return;
        // Four bytes of version and flags and one more byte precede the 32-bit entry count.
        std::string_view rest = skip(box, 5);
        if (rest.size() < 4) return;
        uint32_t count = uint32_t(readBigEndian(reinterpret_cast<const uint8_t*>(rest.data()), 4));
        rest = skip(rest, 4);
        // Every entry takes at least its 9 header bytes, so a count larger
        // than the payload holds stops at the payload's end.
        for (uint32_t i = 0; i < count && !rest.empty(); ++i) {
            uint64_t start = 0;
            // The start time is 64 bits wide and is read as two big-endian halves, the high one
            // first. If fewer than 4 bytes are left, the rest is emptied and the half counts as 0,
            // so a cut entry still ends the loop.
            for (int half = 0; half < 2; ++half) {
                uint64_t part = 0;
                if (rest.size() >= 4) {
                    part = readBigEndian(reinterpret_cast<const uint8_t*>(rest.data()), 4);
                    rest = skip(rest, 4);
                } else {
                    rest = {};
                }
                start = start << 32 | part;
            }
            size_t length = rest.empty() ? 0 : uint8_t(rest[0]);
            rest = skip(rest, 1);
            // substr stops at the end of the payload: a declared length of 10 with 4 bytes left
            // gives a title of 4 bytes.
            std::string title(rest.substr(0, length));
            rest = skip(rest, length);
            // Start times count units of 100 ns, so 900000000 becomes 90 seconds.
            chapters.emplace_back(std::move(title), double(start) / 10000000.0);
        }
    });
    return chapters;
}

void SegmentList::add(int64_t start, int64_t length) {
    m_segments.push_back({start, length});
    // m_total must follow every change of the list, since totalLength returns it without adding
    // up.
    recount();
}

void SegmentList::scale(double factor) {
    for (auto& segment : m_segments) {
        // Adding 0.5 and cutting off the fraction rounds half up for values that are not negative:
        // 5 * 0.5 + 0.5 = 3.
        segment.start = int64_t(double(segment.start) * factor + 0.5);
        segment.length = int64_t(double(segment.length) * factor + 0.5);
    }
    // The total is summed from the rounded lengths, not scaled itself: two lengths of 3 scaled by
    // 0.5 become 2 each and total 4, where scaling the old total of 6 would give 3.
    recount();
}

SegmentList::Location SegmentList::locate(int64_t position) const {
    int64_t before = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        // The strict comparison puts a position on a boundary into the next segment. With lengths
        // 50 and 30, position 49 gives {0, 49}, position 50 gives {1, 0}, and position 80, the
        // total, stays in the last segment as {1, 30}.
        if (before + m_segments[i].length > position || i + 1 == m_segments.size())
            return {i, position - before};
        before += m_segments[i].length;
    }
    // Reached only with an empty list, where index 0 names no segment.
    return {0, position};
}

int64_t SegmentList::endOfSegment(size_t index) const {
    int64_t sum = 0;
    // An index beyond the list gives the total length. With lengths 50 and 30, index 0 gives 50
    // and index 1 gives 80.
    for (size_t i = 0; i <= index && i < m_segments.size(); ++i)
        sum += m_segments[i].length;
    return sum;
}

void SegmentList::recount() {
    m_total = 0;
    for (const auto& segment : m_segments)
        m_total += segment.length;
}
