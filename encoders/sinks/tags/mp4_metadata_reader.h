// The reading side of MP4 metadata: the items of a 'udta' payload's
// 'meta'/'ilst' boxes, those items as a tag map, the entries of its 'chpl'
// boxes, and the list of playable media stretches of a file. Every read is
// bounded by the payload; damaged bytes give fewer items or empty values,
// never an error. Pure functions; any thread.
#pragma once

#include "encoders/sinks/tags/itunes_metadata.h"
#include "encoders/sources/source.h"

#include <cstdint>
#include <string>
#include <vector>

std::vector<MetadataItem> parseUserDataItems(const std::string& payload);
// Freeform items by their name, others by tagNameForAtom; the first item of
// a key wins; items whose text is empty are dropped.
TagMap itemsToTagMap(const std::vector<MetadataItem>& items);
// Chapters whose seconds are start times.
std::vector<Chapter> parseChapterList(const std::string& payload);

// Playable stretches of the media in output order: output frame 0 is the
// first segment's start.
class SegmentList {
public:
    struct Segment {
        int64_t start;
        int64_t length;
    };
    struct Location {
        size_t index;
        int64_t offset;
    };

    void add(int64_t start, int64_t length);
    // Every start and length times factor, rounded half up.
    void scale(double factor);
    // The segment holding an output position and the offset inside it; at or
    // beyond the total, the last segment with the offset from its start.
    // The list must not be empty.
    Location locate(int64_t position) const;
    // Output position where segment index ends.
    int64_t endOfSegment(size_t index) const;
    int64_t totalLength() const { return m_total; }
    const std::vector<Segment>& segments() const { return m_segments; }

private:
    void recount();
    std::vector<Segment> m_segments;
    int64_t m_total = 0;
};
