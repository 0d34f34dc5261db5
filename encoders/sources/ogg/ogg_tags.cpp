// Ogg comments and cover art through TagLib.
#include "encoders/sources/ogg/ogg_tags.h"

#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sinks/tags/taglib_stream.h"

#include <algorithm>
#include <cstdio>
#include <taglib/flacpicture.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

// Reads the comment and front cover of one chain by showing TagLib a window of the shared stream.
// WindowedInputStream shifts and limits positions so that the chain looks like a whole file,
// readOggTags opens it with the TagLib class for the codec, and tagsOf turns the result into a
// TagMap. The window keeps no position of its own but derives it from the underlying stream, so
// nothing else may move that stream while TagLib reads.
WindowedInputStream::WindowedInputStream(std::shared_ptr<IInputStream> stream, int64_t begin, int64_t end)
    : m_stream(std::move(stream)), m_begin(begin), m_length(std::max<int64_t>(0, end - begin)) {
    m_stream->seek(begin, SEEK_SET);
}

// Cuts a request at the window's end: at position 900 of 1000, a read of 200 bytes asks for 100.
int64_t WindowedInputStream::read(void* buffer, uint32_t count) {
    const int64_t p = tell();
    if (p < 0 || p >= m_length) return 0;
    return m_stream->read(buffer, uint32_t(std::min<int64_t>(count, m_length - p)));
}

int64_t WindowedInputStream::seek(int64_t offset, int whence) {
    if (whence == SEEK_CUR)
        offset += tell();
    else if (whence == SEEK_END)
        offset += m_length;
    // All three origins are now an offset from begin. With begin 500 and length 1000, SEEK_END
    // with -128 gives 872, which is byte 1372 of the underlying stream.
    offset = std::clamp<int64_t>(offset, 0, m_length);
    int64_t result = m_stream->seek(m_begin + offset, SEEK_SET);
    return result < 0 ? result : result - m_begin;
}

namespace {

TagMap tagsOf(TagLib::File& file) {
    TagMap tags;
    auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag());
    if (!comment) return tags;
    TagMap raw;
    // Field names are converted as Latin-1, values as UTF-8.
    for (const auto& [name, values] : comment->fieldListMap())
        raw[name.to8Bit(false)] = values.toString(" ").to8Bit(true);
    tags = normalizeTrackDiscTags(raw);
    for (const TagLib::FLAC::Picture* picture : comment->pictureList()) {
        if (picture->type() != TagLib::FLAC::Picture::FrontCover) continue;
        const TagLib::ByteVector data = picture->data();
        // The length is passed because image data contains zero bytes; a later front cover
        // replaces an earlier one.
        tags["COVER ART"].assign(data.data(), data.size());
    }
    return tags;
}

} // namespace

TagMap readOggTags(const std::shared_ptr<IInputStream>& stream, const std::string& codec, int64_t begin,
                   int64_t end) {
    if (codec != "opus" && codec != "flac" && codec != "vorbis") return {};
    // Put back on every way out: the other chains' sources share the stream.
    struct Restore {
        IInputStream& stream;
        int64_t position;
        ~Restore() { stream.seek(position, SEEK_SET); }
    } restore{*stream, stream->tell()};
    TagMap tags;
    {
        TagLibX::IStreamReader reader(std::make_shared<WindowedInputStream>(stream, begin, end));
        const auto style = TagLib::AudioProperties::Average;
        if (codec == "opus") {
            // The file only borrows the reader, so it must be destroyed first, which the nested
            // scopes ensure. False skips the audio properties, which the tags don't need.
            TagLib::Ogg::Opus::File file(&reader, false, style);
            tags = tagsOf(file);
        } else if (codec == "flac") {
            TagLib::Ogg::FLAC::File file(&reader, false, style);
            tags = tagsOf(file);
        } else {
            TagLib::Vorbis::File file(&reader, false, style);
            tags = tagsOf(file);
        }
    }
    return tags;
}
