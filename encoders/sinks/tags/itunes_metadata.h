// iTunes-style metadata of MP4 files: the tag map of a sink turned into
// 'ilst' items and the complete 'meta' box, and the tables shared with the
// reader and the front end (tag key to atom, atom to data type, image type).
// Pure functions; any thread.
#pragma once

#include "encoders/sources/source.h"

#include <cstdint>
#include <string>
#include <vector>

struct MetadataItem {
    uint32_t atom = 0; // "\xA9nam", "trkn", "----", ...
    std::string mean;  // "----" only
    std::string name;  // "----" only: the tag key as stored
    uint8_t dataType = 0;
    std::string value;
};

// Well-known data types of 'data' atoms.
enum : uint8_t {
    kDataImplicit = 0,
    kDataUtf8 = 1,
    kDataGif = 12,
    kDataJpeg = 13,
    kDataPng = 14,
    kDataInteger = 21,
    kDataBmp = 27,
};

inline constexpr uint32_t kAtomFreeform = 0x2D2D2D2D; // "----"
// Keys of the totals have no atom of their own: two codes no atom uses.
inline constexpr uint32_t kAtomTrackTotal = 1;
inline constexpr uint32_t kAtomDiscTotal = 2;

// Removes spaces, hyphens and underscores and lower-cases ASCII letters:
// "Album Artist", "ALBUM_ARTIST" and "album-artist" give "albumartist".
std::string normaliseKeyText(const std::string& key);
// The atom of a tag key, kAtomTrackTotal, kAtomDiscTotal, or 0 (freeform).
uint32_t tagKeyToAtom(const std::string& key);

struct AtomDataType {
    uint8_t type;
    int width; // bytes of an integer item, 0 otherwise
};
AtomDataType atomDataType(uint32_t atom);
// The 'data' type of cover bytes: GIF, PNG, JPEG (JFIF only), BMP or implicit.
uint8_t imageDataType(const std::string& bytes);

// Items of a tag map, walked in its byte-wise key order: freeform items,
// typed items, and "trkn"/"disk" from the number and total keys at the end.
// Malformed integer values are dropped.
std::vector<MetadataItem> buildMetadataItems(const TagMap& tags);
// The 'meta' box (with 'hdlr' "mdir" and 'ilst') holding the items.
std::vector<uint8_t> serializeMetaBox(const std::vector<MetadataItem>& items);
