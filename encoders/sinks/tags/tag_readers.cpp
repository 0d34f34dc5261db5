// ID3v2 and CAF information tags.
#include "encoders/sinks/tags/tag_readers.h"

#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sinks/tags/taglib_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace {

// Reads the tags of AIFF, MP3 and CAF streams into a tag map with canonical keys. For AIFF and
// MP3, TagLib parses the stream through an adapter and tagsOfID3v2 translates the ID3v2 frames;
// for CAF, readCAFTags walks the chunks itself and hands the 'info' payload to parseCAFInfo. Both
// paths end in normalizeTrackDiscTags, which unifies the names and joins numbers with totals. The
// public readers move the shared stream while they work, and a PositionGuard returns it to where
// the caller had it.
const std::map<std::string_view, const char*>& id3FrameKeyTable() {
    // The views point at string literals, which live as long as the program, so the map needs no
    // copies of the frame ids.
    static const std::map<std::string_view, const char*> table{
        {"TALB", "album"},           {"TBPM", "tempo"},
        {"TCMP", "iTunes:cpil"},     {"TCOM", "composer"},
        {"TCOP", "copyright"},       {"TDOR", "ORIGINAL RELEASE DATE"},
        {"TDRC", "recorded date"},   {"TEXT", "lyricist"},
        {"TIT1", "GROUPING"},        {"TIT2", "title"},
        {"TIT3", "SUBTITLE"},        {"TKEY", "key signature"},
        {"TLAN", "LANGUAGE"},        {"TMED", "MEDIA TYPE"},
        {"TOAL", "ORIGINAL ALBUM"},  {"TOPE", "ORIGINAL ARTIST"},
        {"TOWN", "OWNER"},           {"TPE1", "artist"},
        {"TPE2", "ALBUM ARTIST"},    {"TPE3", "CONDUCTOR"},
        {"TPE4", "REMIXER"},         {"TPOS", "DISC NUMBER"},
        {"TPUB", "PUBLISHER"},       {"TRCK", "track number"},
        {"TRSN", "RADIO STATION"},   {"TRSO", "RADIO STATION OWNER"},
        {"TSO2", "ALBUMARTISTSORT"}, {"TSOA", "ALBUMSORT"},
        {"TSOC", "COMPOSERSORT"},    {"TSOP", "ARTISTSORT"},
        {"TSOT", "TITLESORT"},       {"TSRC", "ISRC"},
        {"TSST", "SET SUBTITLE"},
    };
    return table;
}

std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

TagMap tagsOfID3v2(TagLib::ID3v2::Tag* tag) {
    TagMap raw;
    // A file without an ID3v2 tag gives an empty map, not an error.
    if (!tag) return raw;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        // A frame id is a byte vector without a terminating zero, so its size must be passed
        // along.
        std::string id(frame->frameID().data(), frame->frameID().size());
        if (id == "TXXX") {
            // The cast checks the real class: a frame can carry this id and still be held by
            // TagLib as another frame type.
            auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            if (!user) continue;
            // The field list holds the description, then the values.
            TagLib::StringList fields = user->fieldList();
            // Only the first value is kept; a description without a value gives an empty string.
            raw[utf8(user->description())] = fields.size() > 1 ? utf8(fields[1]) : std::string();
        } else if (id == "TCON") {
            // Asks the tag, not the frame, because TagLib then turns numeric ID3v1 genre
            // references such as "17" into names such as "Rock".
            raw["genre"] = utf8(tag->genre());
        } else if (id == "APIC") {
            auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            // Pictures of other kinds are passed over. The value is the raw image file, zero bytes
            // included, hence the explicit size.
            if (picture && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
                raw["COVER ART"] = std::string(picture->picture().data(), picture->picture().size());
        } else if (auto known = id3FrameKeyTable().find(id); known != id3FrameKeyTable().end()) {
            // A repeated frame id overwrites the value before it.
            raw[known->second] = utf8(frame->toString());
        }
    }
    // This also joins totals kept in user text frames: TRCK "3" and a TXXX frame "TOTALTRACKS"
    // with "12" give "track number" = "3/12".
    return normalizeTrackDiscTags(raw);
}

// Puts the stream back where it was when the guard goes, on return or throw.
class PositionGuard {
public:
    // The position is taken at construction, so the guard has to exist before the first seek.
    explicit PositionGuard(IInputStream* stream) : m_stream(stream), m_position(stream->tell()) {}
    ~PositionGuard() { m_stream->seek(m_position, SEEK_SET); }
    // A copy would move the stream a second time when it is destroyed.
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    // Not owned: the caller's shared_ptr has to outlive the guard.
    IInputStream* m_stream;
    int64_t m_position;
};

template <typename Read> TagMap atStartRestoring(const std::shared_ptr<IInputStream>& stream, Read read) {
    PositionGuard guard(stream.get());
    stream->seek(0, SEEK_SET);
    // The callbacks build their TagLib objects inside read(), so those are gone before the guard
    // seeks back and cannot move the stream afterwards.
    return read();
}

uint64_t readBE(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Limits the memory that a size field in the file can make readCAFTags allocate; 16 MiB itself is
// still accepted.
constexpr uint64_t kMaxInfoSize = 16 * 1024 * 1024;

} // namespace

TagMap readAIFFTags(const std::shared_ptr<IInputStream>& stream) {
    return atStartRestoring(stream, [&] {
        // The file object works through this adapter, so the adapter is declared first and
        // destroyed last. The false below skips the audio properties, which are not needed for
        // tags.
        TagLibX::IStreamReader reader(stream);
        TagLib::RIFF::AIFF::File file(&reader, false);
        return tagsOfID3v2(file.tag());
    });
}

TagMap readMP3Tags(const std::shared_ptr<IInputStream>& stream) {
    return atStartRestoring(stream, [&] {
        TagLibX::IStreamReader reader(stream);
        TagLib::MPEG::File file(&reader, TagLib::ID3v2::FrameFactory::instance(), false);
        // The argument false asks TagLib not to create a missing tag; tagsOfID3v2 accepts a null
        // pointer.
        return tagsOfID3v2(file.ID3v2Tag(false));
    });
}

TagMap readCAFTags(const std::shared_ptr<IInputStream>& stream) {
    std::vector<uint8_t> payload;
    PositionGuard guard(stream.get());
    // The chunks start after the 8-byte CAF file header.
    if (stream->seek(8, SEEK_SET) != 8) return {};
    const int64_t fileSize = stream->size();
    for (;;) {
        // A chunk header is a 4-byte type and a signed 64-bit big-endian size. A short read here
        // is the normal end of the walk.
        uint8_t header[12];
        if (stream->read(header, sizeof(header)) != int64_t(sizeof(header))) break;
        uint64_t size = readBE(header + 4, 8);
        if (size == 0) break;
        // A size read from the file is trusted no further than the bytes the
        // file still holds.
        int64_t position = stream->tell();
        // min keeps the difference from going negative if the position is past the end. In a file
        // of 100 bytes at position 20, a size of 80 passes and 81 ends the walk. A negative file
        // size skips the test.
        if (fileSize >= 0 && size > uint64_t(fileSize - std::min(fileSize, position))) break;
        if (std::memcmp(header, "info", 4) == 0) {
            if (size > kMaxInfoSize) break;
            payload.assign(size, 0);
            // The cast loses nothing, as the size was limited to 16 MiB just above.
            stream->read(payload.data(), uint32_t(size));
            break;
        }
        // A size of -1, which CAF uses for a data chunk of unknown length, reads as UINT64_MAX and
        // ends the walk here when the file size is unknown; the range test must come before the
        // cast.
        if (size > uint64_t(INT64_MAX) || stream->seek(int64_t(size), SEEK_CUR) < 0) break;
    }
    return payload.size() > 3 ? parseCAFInfo(payload) : TagMap{};
}

TagMap parseCAFInfo(const std::vector<uint8_t>& payload) {
    if (payload.size() <= 4) return {};
    std::vector<std::string> texts;
    // Steps over the 32-bit entry count. The strings themselves decide how many pairs there are,
    // so a wrong count does no harm.
    auto at = payload.begin() + 4;
    while (at != payload.end()) {
        auto end = std::find(at, payload.end(), uint8_t(0));
        texts.emplace_back(at, end);
        // A string without a final zero ends with the payload. Empty strings are kept, since
        // dropping one would shift every later key and value: the bytes a 0 0 b 0 c 0 give a = ""
        // and b = "c".
        at = end == payload.end() ? end : end + 1;
    }
    TagMap raw;
    // Strings alternate between key and value; a last key without a value is ignored.
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        raw[texts[i]] = texts[i + 1];
    return normalizeTrackDiscTags(raw);
}
