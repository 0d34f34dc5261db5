// libsndfile source over the library's virtual I/O.
#include "encoders/sources/libraries/sndfile_source.h"

#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sinks/tags/tag_readers.h"
#include "encoders/sinks/tags/taglib_stream.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/strutil.h"

#include <cstdio>
#include <stdexcept>
#include <taglib/flacpicture.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace {

// Lets libsndfile decode from an IInputStream and presents the result as a source. The constructor
// opens the library on the callbacks of virtualIO, with the stream as their user pointer, then
// works out format name, sample kind, channel labels and tags. Later reads and seeks go to the
// library, which calls back into the stream. The stream's position is thus shared with the
// library, and code that moves it for another purpose, as readOggTags does, has to put it back.
IInputStream* streamOf(void* user) {
    return static_cast<IInputStream*>(user);
}

// An unknown size is reported as the largest count; the constructor turns the same value in
// info.frames back into -1.
sf_count_t fileLength(void* user) {
    int64_t size = streamOf(user)->size();
    return size < 0 ? SF_COUNT_MAX : size;
}

// The library looks near the end it was told; on a pipe that end is the
// largest offset, and following it would read the whole pipe away.
sf_count_t seekStream(sf_count_t offset, int whence, void* user) {
    IInputStream* stream = streamOf(user);
    // The cut-off lies 65536 below 2^63: a look 128 bytes before the reported end is refused,
    // while a seek to 4096 goes through to the stream.
    if (!stream->seekable() && offset >= 0x7FFFFFFFFFFF0000LL) return -1;
    return stream->seek(offset, whence);
}

sf_count_t readStream(void* buffer, sf_count_t count, void* user) {
    IInputStream* stream = streamOf(user);
    sf_count_t total = 0;
    while (total < count) {
        // The cast to 32 bits would turn a request for 4294967296 bytes into 0, so large requests
        // go in pieces of at most 1 GiB.
        uint32_t chunk = static_cast<uint32_t>(std::min<sf_count_t>(count - total, 1 << 30));
        int64_t n = stream->read(static_cast<char*>(buffer) + total, chunk);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

sf_count_t tellStream(void* user) {
    return streamOf(user)->tell();
}

// bits goes into the output format and kind picks the library's read function, so they must agree:
// 32 bits with kind 1, 64 with kind 2.
struct Subformat {
    int code;
    uint32_t bits;
    int kind; // 0 integer, 1 float, 2 double
};

constexpr Subformat kSubformats[] = {
    {SF_FORMAT_PCM_S8, 8, 0},   {SF_FORMAT_PCM_16, 16, 0},  {SF_FORMAT_PCM_24, 24, 0},
    {SF_FORMAT_PCM_32, 32, 0},  {SF_FORMAT_PCM_U8, 8, 0},   {SF_FORMAT_FLOAT, 32, 1},
    {SF_FORMAT_DOUBLE, 64, 2},  {SF_FORMAT_ALAC_16, 16, 0}, {SF_FORMAT_ALAC_20, 20, 0},
    {SF_FORMAT_ALAC_24, 24, 0}, {SF_FORMAT_ALAC_32, 32, 0}, {SF_FORMAT_VORBIS, 32, 1},
    {SF_FORMAT_OPUS, 32, 1},
};

} // namespace

// Several map values share a label, so the mapping cannot be reversed: mono, center and front
// center all give 3. An unlisted value makes the constructor fail rather than leave a channel
// unlabelled.
AudioChannelLabel channelLabelFromSndfile(int position) {
    switch (position) {
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
        return 3;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return 1;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return 2;
    case SF_CHANNEL_MAP_REAR_CENTER:
        return 9;
    case SF_CHANNEL_MAP_REAR_LEFT:
        return 5;
    case SF_CHANNEL_MAP_REAR_RIGHT:
        return 6;
    case SF_CHANNEL_MAP_LFE:
        return 4;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        return 7;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        return 8;
    case SF_CHANNEL_MAP_SIDE_LEFT:
        return 10;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
        return 11;
    case SF_CHANNEL_MAP_TOP_CENTER:
        return 12;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        return 13;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        return 15;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        return 14;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return 16;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return 18;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        return 17;
    default:
        throw std::runtime_error(formatString("Unknown channel: %u", unsigned(position)));
    }
}

SF_VIRTUAL_IO& LibSndfileSource::virtualIO() {
    // The entries are positional: length, seek, read, write, tell. Write is null because the file
    // is opened with SFM_READ.
    static SF_VIRTUAL_IO io{fileLength, seekStream, readStream, nullptr, tellStream};
    return io;
}

LibSndfileSource::LibSndfileSource(std::shared_ptr<IInputStream> stream)
    : m_stream(std::move(stream)), m_module(LibSndfileModule::instance()) {
    if (!m_module.loaded()) throw std::runtime_error("libsndfile not loaded");
    SF_INFO info{};
    // The library keeps the bare stream pointer. m_stream is declared before m_handle, so the
    // handle is closed while this source still holds the stream.
    SNDFILE* file = m_module.open_virtual(&virtualIO(), SFM_READ, &info, m_stream.get());
    if (!file) throw std::runtime_error(m_module.strerror(nullptr));
    auto close = m_module.close;
    m_handle = std::shared_ptr<SNDFILE>(file, [close](SNDFILE* f) { close(f); });
    m_length = info.frames == SF_COUNT_MAX ? -1 : info.frames;

    int count = 0;
    m_module.command(file, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO major{};
        // format is an index on the way in and the format code on the way out.
        major.format = i;
        m_module.command(file, SFC_GET_FORMAT_MAJOR, &major, sizeof(major));
        if (major.format == (info.format & SF_FORMAT_TYPEMASK)) {
            m_formatName = major.extension ? major.extension : "";
            break;
        }
    }
    if (m_formatName == "flac") throw std::runtime_error("Unsupported input format");

    const int subformat = info.format & SF_FORMAT_SUBMASK;
    const Subformat* found = nullptr;
    for (const auto& entry : kSubformats)
        if (entry.code == subformat) found = &entry;
    if (!found) throw std::runtime_error("Unsupported input subformat");
    m_sampleKind = found->kind;
    const uint32_t channels = static_cast<uint32_t>(info.channels);
    // libsndfile scales integers to the full 32 bits, so a 16-bit file is described as 16 valid
    // bits, high in a 32-bit container; doubles get 64 in 64.
    m_asbd = makeLPCMDescriptionEx(info.samplerate, channels, found->bits, found->kind ? found->bits : 32,
                                   found->kind ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger,
                                   kAudioFormatFlagIsAlignedHigh);

    std::vector<int> map(channels);
    // Without a map the command returns 0, m_channels stays empty and getChannels gives null.
    if (m_module.command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)))) {
        for (int position : map)
            m_channels.push_back(channelLabelFromSndfile(position));
    }

    if (m_formatName == "aiff")
        m_tags = readAIFFTags(m_stream);
    else if (m_formatName == "caf")
        m_tags = readCAFTags(m_stream);
    else if (m_formatName == "oga")
        readOggTags(subformat);
}

void LibSndfileSource::readOggTags(int subformat) {
    if (subformat != SF_FORMAT_OPUS && subformat != SF_FORMAT_VORBIS) return;
    const int64_t position = m_stream->tell();
    // Declared before the reader and the TagLib file, so it runs after both are gone, also when
    // something throws. The library's next read depends on the old position.
    struct Restore {
        IInputStream* stream;
        int64_t position;
        ~Restore() { stream->seek(position, SEEK_SET); }
    } restore{m_stream.get(), position};
    m_stream->seek(0, SEEK_SET);
    TagLibX::IStreamReader reader(m_stream);
    std::unique_ptr<TagLib::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
    if (subformat == SF_FORMAT_OPUS) {
        // false skips the audio properties. The comment belongs to the TagLib file, so file must
        // keep that alive while comment is used.
        auto opus = std::make_unique<TagLib::Ogg::Opus::File>(&reader, false);
        comment = opus->tag();
        file = std::move(opus);
    } else {
        auto vorbis = std::make_unique<TagLib::Ogg::Vorbis::File>(&reader, false);
        comment = vorbis->tag();
        file = std::move(vorbis);
    }
    if (!comment) return;
    TagMap raw;
    // Repeated values of a field are joined with a space: artists A and B become "A B".
    for (const auto& field : comment->fieldListMap())
        raw[field.first.to8Bit(true)] = field.second.toString(" ").to8Bit(true);
    TagMap tags = normalizeTrackDiscTags(raw);
    // Added after normalizing, so the picture bytes do not pass through that step. Of several
    // front covers the last one stays.
    for (const auto* picture : comment->pictureList())
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            tags["COVER ART"].assign(picture->data().data(), picture->data().size());
    m_tags = std::move(tags);
}

uint64_t LibSndfileSource::getPosition() {
    sf_count_t position = m_module.seek(m_handle.get(), 0, SEEK_CUR);
    if (position == -1) throw std::runtime_error("sf_seek() failed");
    return uint64_t(position);
}

// Counts are frames: buffer must hold count * channels values of 4 bytes each, or 8 for double. A
// negative result from the library is returned as 0.
size_t LibSndfileSource::readSamples(void* buffer, size_t count) {
    sf_count_t n = 0;
    if (m_sampleKind == 0)
        n = m_module.readf_int(m_handle.get(), static_cast<int*>(buffer), sf_count_t(count));
    else if (m_sampleKind == 1)
        n = m_module.readf_float(m_handle.get(), static_cast<float*>(buffer), sf_count_t(count));
    else
        n = m_module.readf_double(m_handle.get(), static_cast<double*>(buffer), sf_count_t(count));
    return n > 0 ? size_t(n) : 0;
}

void LibSndfileSource::seekTo(int64_t frame) {
    if (m_module.seek(m_handle.get(), frame, SEEK_SET) == -1) throw std::runtime_error("sf_seek() failed");
}
