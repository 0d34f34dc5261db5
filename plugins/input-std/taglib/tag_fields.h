// Between the player's info records and TagLib's tags: the usual frame and
// item names for the common fields (title, artist, album, album artist,
// track and disc numbers, date, genre, comment), user-defined frames and
// APEv2 items by their own names, and ReplayGain as its four fields.
#pragma once

#include "sdk/metadb/file_info.h"

namespace TagLib {
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace APE {
class Tag;
}
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

namespace input_std {

// Adds the tag's fields to info (values of a field already there are added
// behind them) and its ReplayGain values to info's record.
void id3v2_to_info(const TagLib::ID3v2::Tag& tag, file_info& info);
void ape_to_info(const TagLib::APE::Tag& tag, file_info& info);
void id3v1_to_info(const TagLib::ID3v1::Tag& tag, file_info& info);
// Comment names as the player's fields (ALBUMARTIST is "album artist",
// TRACKTOTAL "totaltracks" and so on), the ReplayGain comments into info's
// record; empty values are left out.
void xiph_to_info(const TagLib::Ogg::XiphComment& comment, file_info& info);

// Fills an empty tag from info's metadata and ReplayGain.
void info_to_id3v2(const file_info& info, TagLib::ID3v2::Tag& tag);
void info_to_ape(const file_info& info, TagLib::APE::Tag& tag);
void info_to_id3v1(const file_info& info, TagLib::ID3v1::Tag& tag);
// Replaces the comment's fields (its vendor string and pictures stay) by
// info's metadata, field names upper-cased, and ReplayGain.
void info_to_xiph(const file_info& info, TagLib::Ogg::XiphComment& comment);

} // namespace input_std
