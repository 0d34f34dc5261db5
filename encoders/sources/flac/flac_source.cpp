// Reading FLAC files through libFLAC.
#include "encoders/sources/flac/flac_source.h"

#include "encoders/frontend/util.h"
#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/flac/flac_packet_decoder.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <strings.h>

// Recognises the container from its first bytes, rewinds, and lets libFLAC read all metadata, so
// format, length, tags and channel labels are complete when construction ends. The decoder keeps a
// pointer to this object, which therefore must not move.
FLACSource::FLACSource(std::shared_ptr<IInputStream> stream)
    : m_stream(std::move(stream)), m_module(loadedFLACModule()) {
    // Long enough for the Ogg check below, which reads 5 bytes at offset 28.
    uint8_t head[33];
    readHead(head);
    if (std::memcmp(head, "ID3", 3) == 0) {
        // ID3v2 stores the size in four bytes of 7 bits each, without the 10-byte header: 0, 0, 7,
        // 94 is 7 * 128 + 94 = 990, so the audio starts at 1000.
        int64_t size = ((head[6] * 128 + head[7]) * 128 + head[8]) * 128 + head[9];
        if (m_stream->seek(10 + size, SEEK_SET) < 0) throwCrtError("m_stream->seek(10 + size, SEEK_SET) < 0");
        readHead(head);
    }
    bool native = std::memcmp(head, "fLaC", 4) == 0;
    // The first Ogg page has a 27-byte header and a one-entry segment table, so its packet starts
    // at 28. The literal is split because "\x7FF" would be read as one longer hex escape, F being
    // a hex digit.
    bool ogg = std::memcmp(head, "OggS", 4) == 0 && std::memcmp(head + 28,
                                                                "\x7F"
                                                                "FLAC",
                                                                5) == 0;
    if (!native && !ogg) throw std::runtime_error("Not a FLAC file");
    // libFLAC passes over the ID3v2 tag itself.
    if (m_stream->seek(0, SEEK_SET) < 0) throwCrtError("m_stream->seek(0, SEEK_SET) < 0");

    m_decoder = m_module.newStreamDecoder();
    // libFLAC reports only STREAMINFO unless asked for more, and it accepts these requests only
    // before the decoder is initialised.
    if (!m_module.stream_decoder_set_metadata_respond(m_decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT))
        throw std::runtime_error("m_module.stream_decoder_set_metadata_respond( m_decoder.get(), "
                                 "FLAC__METADATA_TYPE_VORBIS_COMMENT)");
    if (!m_module.stream_decoder_set_metadata_respond(m_decoder.get(), FLAC__METADATA_TYPE_PICTURE))
        throw std::runtime_error(
            "m_module.stream_decoder_set_metadata_respond( m_decoder.get(), FLAC__METADATA_TYPE_PICTURE)");
    // Both functions take the same arguments, so only the choice depends on the container.
    auto init = ogg ? m_module.stream_decoder_init_ogg_stream : m_module.stream_decoder_init_stream;
    if (init(m_decoder.get(), readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
             writeCallback, metadataCallback, errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw std::runtime_error(
            "(fcc == 'OggS' ? m_module.stream_decoder_init_ogg_stream : m_module.stream_decoder_init_stream) "
            "(m_decoder.get(), staticReadCallback, staticSeekCallback, staticTellCallback, "
            "staticLengthCallback, staticEofCallback, staticWriteCallback, staticMetadataCallback, "
            "staticErrorCallback, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK");
    if (!m_module.stream_decoder_process_until_end_of_metadata(m_decoder.get()))
        throw std::runtime_error("m_module.stream_decoder_process_until_end_of_metadata( m_decoder.get())");
    // Metadata callbacks cannot return a failure, so it shows up here: either the error flag is
    // set, or the depth is still 0 because handleStreamInfo never filled in the format.
    if (m_decodeError || m_asbd.mBitsPerChannel == 0)
        throw std::runtime_error("Sorry, unacceptable FLAC format");
    // Must precede the first audio block, as the FIFO turns frames into elements with this unit.
    m_fifo.set_unit(m_asbd.mChannelsPerFrame);
    m_initialized = true;
}

// The array reference keeps sizeof at 33; a plain pointer parameter would not. A shorter file is
// refused here even if its marker is right.
void FLACSource::readHead(uint8_t (&head)[33]) {
    if (m_stream->read(head, sizeof(head)) != int64_t(sizeof(head)))
        throw std::runtime_error("Premature EOF");
}

// Decodes at most one block per call, and only when the FIFO is empty. With 4096 frames buffered,
// requests for 3000 return 3000 and then 1096. A return of 0 means the end, including when
// decoding fails or yields no block.
size_t FLACSource::readSamples(void* buffer, size_t count) {
    // With length 3 and position 2, a request for 10 becomes 1. The inner max keeps a position
    // past the end from turning into a huge unsigned count. An unknown length (-1) is not limited
    // here.
    if (m_length >= 0)
        count = size_t(std::min<int64_t>(int64_t(count), std::max<int64_t>(0, m_length - m_position)));
    if (count == 0) return 0;
    if (m_fifo.count() == 0 && !m_module.stream_decoder_process_single(m_decoder.get())) return 0;
    size_t n = std::min(count, m_fifo.count());
    // 4 is the size of one 32-bit sample container.
    std::memcpy(buffer, m_fifo.read_ptr(), n * m_asbd.mChannelsPerFrame * 4);
    m_fifo.consume(n);
    m_position += int64_t(n);
    return n;
}

void FLACSource::seekTo(int64_t frame) {
    if (frame == m_position) return;
    // Has to happen before the seek: libFLAC delivers the block holding the target frame through
    // writeCallback during the seek call, already cut to start at that frame. Clearing afterwards
    // would drop those samples.
    m_fifo.clear();
    m_decodeError = false;
    if (!m_module.stream_decoder_seek_absolute(m_decoder.get(), FLAC__uint64(frame)))
        throw std::runtime_error("m_module.stream_decoder_seek_absolute(m_decoder.get(), count)");
    // Updated only once the seek has succeeded.
    m_position = frame;
}

FLAC__StreamDecoderReadStatus FLACSource::readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                       size_t* bytes, void* client) {
    auto* self = static_cast<FLACSource*>(client);
    // Limits the request to 32 bits before the cast, which would otherwise cut off the upper bits.
    uint32_t want = uint32_t(std::min<size_t>(*bytes, UINT32_MAX));
    int64_t n = self->m_stream->read(buffer, want);
    // A short read marks the end for eofCallback, yet the bytes that did arrive are still passed
    // on.
    if (n < int64_t(want)) self->m_atEOF = true;
    // Covers a failed read (negative) as well as an empty one; both end the stream.
    if (n < 1) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *bytes = size_t(n);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FLACSource::seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                       void* client) {
    auto* self = static_cast<FLACSource*>(client);
    // Otherwise eofCallback would go on reporting the end after a jump back from the last bytes.
    self->m_atEOF = false;
    return self->m_stream->seek(int64_t(offset), SEEK_SET) == int64_t(offset)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FLACSource::tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                       void* client) {
    int64_t position = static_cast<FLACSource*>(client)->m_stream->tell();
    // Checked before the cast, which would turn -1 into an enormous offset.
    if (position < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FLACSource::lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* client) {
    int64_t size = static_cast<FLACSource*>(client)->m_stream->size();
    if (size < 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FLACSource::eofCallback(const FLAC__StreamDecoder*, void* client) {
    return static_cast<FLACSource*>(client)->m_atEOF;
}

FLAC__StreamDecoderWriteStatus FLACSource::writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* client) {
    auto* self = static_cast<FLACSource*>(client);
    // Blocks from ordinary decoding and from seeks both arrive here. One that does not match
    // m_asbd aborts the decode, which readSamples reports as the end of the audio.
    return appendFLACBlock(frame, buffer, self->m_asbd, &self->m_fifo);
}

void FLACSource::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                  void* client) {
    auto* self = static_cast<FLACSource*>(client);
    // Tags, labels and format are fixed after construction; callers may hold the references the
    // getters return.
    if (self->m_initialized) return;
    switch (metadata->type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
        self->handleStreamInfo(metadata->data.stream_info);
        break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        self->handleComments(metadata->data.vorbis_comment);
        break;
    case FLAC__METADATA_TYPE_PICTURE: {
        const auto& picture = metadata->data.picture;
        // Other picture types are skipped. The data is binary and may contain zero bytes, so it is
        // stored by length; with several front covers the last one stays.
        if (picture.type == FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER)
            self->m_tags["COVER ART"].assign(reinterpret_cast<const char*>(picture.data),
                                             picture.data_length);
        break;
    }
    default:
        break;
    }
}

void FLACSource::errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<FLACSource*>(client)->m_decodeError = true;
}

void FLACSource::handleStreamInfo(const FLAC__StreamMetadata_StreamInfo& info) {
    if (info.sample_rate == 0 || info.channels < 1 || info.channels > 8 || info.bits_per_sample < 8 ||
        info.bits_per_sample > 32) {
        // The format is left untouched and the flag makes the constructor throw.
        m_decodeError = true;
        return;
    }
    // A total of 0 means the encoder did not know it.
    m_length = info.total_samples ? int64_t(info.total_samples) : -1;
    // Keeps the stream's own depth beside the 32-bit container, so 16-bit mono has 4 bytes per
    // frame.
    m_asbd = makeLPCMDescriptionEx(info.sample_rate, info.channels, info.bits_per_sample, 32,
                                   kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
}

// Starts from a copy of m_tags so that a cover picture stored earlier survives. Relies on
// STREAMINFO, the first block of a FLAC stream, having set the channel count already.
void FLACSource::handleComments(const FLAC__StreamMetadata_VorbisComment& comments) {
    TagMap tags = m_tags;
    for (uint32_t i = 0; i < comments.num_comments; ++i) {
        const auto& entry = comments.comments[i];
        // The entry is counted by length, and strsep_compat writes into its input, so it works on
        // a private, terminated copy.
        std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
        char* cursor = text.data();
        // Cuts at the first "=" only: "A=b=c" gives the name "A" and the value "b=c".
        char* name = strsep_compat(&cursor, "=");
        if (!cursor) continue; // no "="
        const char* value = cursor;
        if (strcasecmp(name, "waveformatextensible_channel_mask") == 0) {
            char* end = nullptr;
            // Base 0 accepts both hexadecimal with 0x and decimal.
            unsigned long mask = std::strtoul(value, &end, 0);
            // A mask that does not name one speaker per channel would give
            // labels and channels that disagree: it is not used.
            if (end != value && std::popcount(uint32_t(mask)) == int(m_asbd.mChannelsPerFrame))
                m_channels = channelLabelsFromBitmap(uint32_t(mask));
            // The mask never becomes a tag, even when it was not usable.
            continue;
        }
        // A repeated name keeps its last value.
        tags[name] = value;
    }
    // Runs after the loop because a track number and its total are separate comments that may come
    // in either order.
    m_tags = normalizeTrackDiscTags(tags);
}
