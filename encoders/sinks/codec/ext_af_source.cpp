// The file reader over libavformat and libavcodec.
#include "encoders/sinks/codec/ext_af_source.h"

#include "encoders/sinks/codec/converter_impl.h"
#include "encoders/sinks/codec/coreaudio_packet_decoder.h"
#include "encoders/sinks/tags/tag_readers.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {
constexpr int kIOBufferSize = 64 * 1024;
// The MPEG audio decoder's own delay, which encoders count in their padding.
constexpr int32_t kMP3DecoderDelay = 529;

// The end padding an encoder noted in the info frame of an MPEG audio file
// (after any ID3v2 tag), less the decoder's delay; 0 when there is none.
int32_t mp3Remainder(IInputStream* stream) {
    // libavformat reads through this same stream and counts on its position, so it is put back
    // before the function returns.
    const int64_t saved = stream->tell();
    uint8_t head[10];
    int64_t start = 0;
    stream->seek(0, SEEK_SET);
    // The tag size is stored in four bytes of 7 bits each and leaves out the 10-byte tag header.
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267.
    if (stream->read(head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0)
        start = 10 + (((head[6] & 0x7F) * 128 + (head[7] & 0x7F)) * 128 + (head[8] & 0x7F)) * 128 +
                (head[9] & 0x7F);
    std::vector<uint8_t> frame(512);
    stream->seek(start, SEEK_SET);
    // A failed read gives a negative count, which becomes an empty buffer, and the search below
    // then finds nothing.
    frame.resize(size_t(std::max<int64_t>(0, stream->read(frame.data(), uint32_t(frame.size())))));
    stream->seek(saved, SEEK_SET);
    // The info frame's mark follows the 4-byte frame header and side information whose length
    // depends on the MPEG version and channel mode, so the first 64 bytes are searched instead of
    // computing the place.
    for (size_t at = 4; at + 8 <= std::min<size_t>(frame.size(), 64); ++at) {
        if (std::memcmp(&frame[at], "Xing", 4) != 0 && std::memcmp(&frame[at], "Info", 4) != 0) continue;
        const uint32_t flags = frame[at + 7];
        // The low four flag bits tell which optional fields come before the encoder's part: frame
        // count, byte count, a 100-byte seek table and a quality value. With all four set, that
        // part starts 120 bytes after the mark.
        const size_t tag =
            at + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
        if (tag + 24 > frame.size()) return 0;
        // The padding is the lower 12 bits of a 3-byte field. A low nibble of 4 followed by 0x80
        // gives 1152, and less the delay of 529 the remainder is 623. Padding shorter than the
        // delay gives 0.
        const int32_t padding = ((frame[tag + 22] & 0x0F) << 8) | frame[tag + 23];
        return std::max(0, padding - kMP3DecoderDelay);
    }
    return 0;
}
} // namespace

int64_t lengthFromPacketTable(int64_t totalFrames, const std::optional<AudioFilePacketTableInfo>& table) {
    if (!table) return totalFrames;
    int64_t valid = table->mNumberValidFrames;
    const int64_t priming = table->mPrimingFrames, remainder = table->mRemainderFrames;
    // With a total of 100000, priming of 1105 and a remainder of 500, the valid count becomes
    // 98395.
    if (priming != 0 && valid == 0) valid = totalFrames - (priming + remainder);
    // With a total of 100000, a table of 48000 valid, 1000 priming and 1000 remainder frames adds
    // up to 50000, exactly half, so 96000 is returned.
    if (valid + remainder + priming == totalFrames / 2) valid *= 2;
    return valid;
}

int64_t prerollStart(const AudioStreamBasicDescription& fileFormat, int64_t frame) {
    int64_t packets = 0;
    switch (fileFormat.mFormatID) {
    case fourcc("aac "):
        packets = 1;
        break;
    case fourcc(".mp3"):
        packets = 10;
        break;
    case fourcc("aach"):
    case fourcc("aacp"):
        // The zero test guards the division. At 44100 Hz with 2048 frames a packet, half a second
        // is 10.77 packets, cut to 10, which is 20480 frames.
        if (fileFormat.mFramesPerPacket)
            packets = int64_t(fileFormat.mSampleRate / fileFormat.mFramesPerPacket * 0.5);
        break;
    default:
        break;
    }
    // For '.mp3' with 1152 frames a packet, a seek to 20000 starts at 20000 - 11520 = 8480, and
    // one to 5000 starts at 0. Formats not named in the switch start at the frame itself.
    return std::max<int64_t>(0, frame - packets * int64_t(fileFormat.mFramesPerPacket));
}

// Opens the container, describes the file and client formats, opens the decoder, then works out
// length and tags. The destructor does not run when a constructor throws, so each failure frees
// what it has: by hand up to avformat_open_input, through release() after it.
ExtAFSource::ExtAFSource(std::shared_ptr<IInputStream> stream) : m_stream(std::move(stream)) {
    av_log_set_level(AV_LOG_QUIET);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    // The callbacks get this object as their opaque pointer, which is one reason it cannot be
    // copied. Without a seek callback libavformat treats the input as a pipe.
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kIOBufferSize, 0, this, readCallback, nullptr,
                                                  m_stream->seekable() ? seekCallback : nullptr)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    m_format = avformat_alloc_context();
    if (!m_format) {
        av_freep(&io->buffer);
        avio_context_free(&io);
        throw std::bad_alloc();
    }
    m_format->pb = io;
    // Marks the I/O context as the caller's, so closing the format context leaves it for release()
    // to free.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) {
        // The context is freed on failure; the I/O context is ours.
        av_freep(&io->buffer);
        avio_context_free(&io);
        throw std::runtime_error("avformat_open_input() failed");
    }
    try {
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            throw std::runtime_error("Not supported input format");
        // The first audio stream is the one decoded. Packets of other streams are read and dropped
        // in decodeMore.
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                m_streamIndex = int(i);
                break;
            }
        if (m_streamIndex < 0) throw std::runtime_error("Not supported input format");
        const AVStream* st = m_format->streams[m_streamIndex];
        const AVCodecParameters* par = st->codecpar;
        const int channels = par->ch_layout.nb_channels;
        const int rate = par->sample_rate;
        if (channels < 1 || channels > 8 || rate <= 0) throw std::runtime_error("Not supported input format");

        // The file's coding as a stream description, and the client format.
        m_fileFormat.mSampleRate = rate;
        m_fileFormat.mChannelsPerFrame = uint32_t(channels);
        // Linear PCM only: companded and packed-for-disc codings are other codings.
        static const AVCodecID kLinearPCM[] = {
            AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
            AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
            AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE};
        const bool pcm =
            std::find(std::begin(kLinearPCM), std::end(kLinearPCM), par->codec_id) != std::end(kLinearPCM);
        if (par->codec_id == AV_CODEC_ID_MP3) {
            m_fileFormat.mFormatID = fourcc(".mp3");
            m_fileFormat.mFramesPerPacket = par->frame_size > 0 ? uint32_t(par->frame_size) : 1152;
        } else if (par->codec_id == AV_CODEC_ID_AAC) {
            const bool he = par->profile == FF_PROFILE_AAC_HE, ps = par->profile == FF_PROFILE_AAC_HE_V2;
            m_fileFormat.mFormatID = ps ? fourcc("aacp") : he ? fourcc("aach") : fourcc("aac ");
            m_fileFormat.mFramesPerPacket = he || ps ? 2048 : 1024;
        } else if (par->codec_id == AV_CODEC_ID_ALAC) {
            m_fileFormat.mFormatID = fourcc("alac");
            const int bits = par->bits_per_raw_sample;
            // The flags hold the source depth as 1 to 4 for 16, 20, 24 and 32 bits, with 16 for a
            // depth not listed. The client format below turns them back into bits.
            m_fileFormat.mFormatFlags = bits == 20 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 1;
            m_fileFormat.mFramesPerPacket = par->frame_size > 0 ? uint32_t(par->frame_size) : 4096;
        } else if (pcm && par->bits_per_coded_sample > 0 && par->bits_per_coded_sample <= 64) {
            m_fileFormat.mFormatID = kAudioFormatLinearPCM;
            m_fileFormat.mBitsPerChannel = uint32_t(par->bits_per_coded_sample);
            m_fileFormat.mFramesPerPacket = 1;
            // Sample sizes are rounded up to whole bytes: 24-bit stereo has 2 * 3 = 6 bytes a
            // frame. This describes the file, while buffers are sized by m_clientFormat.
            m_fileFormat.mBytesPerFrame = m_fileFormat.mBytesPerPacket =
                uint32_t(channels) * ((m_fileFormat.mBitsPerChannel + 7) / 8);
            const auto sampleFormat = av_get_packed_sample_fmt(AVSampleFormat(par->format));
            if (sampleFormat == AV_SAMPLE_FMT_FLT || sampleFormat == AV_SAMPLE_FMT_DBL)
                m_fileFormat.mFormatFlags = kAudioFormatFlagIsFloat;
        } else {
            throw std::runtime_error("Not supported input format");
        }
        const uint32_t id = m_fileFormat.mFormatID;
        if (id == kAudioFormatLinearPCM && (m_fileFormat.mFormatFlags & kAudioFormatFlagIsFloat)) {
            // 64-bit float keeps its width, and other float files are delivered as 32-bit.
            const uint32_t bits = m_fileFormat.mBitsPerChannel == 64 ? 64 : 32;
            m_clientFormat = makeLPCMDescriptionEx(rate, uint32_t(channels), bits, bits,
                                                   kAudioFormatFlagIsFloat, kAudioFormatFlagIsAlignedHigh);
        } else if (id == kAudioFormatLinearPCM) {
            // Integer samples are delivered in 32-bit containers aligned high, the form
            // appendFrameSamples writes. The bit count still tells the file's own depth, so a
            // 24-bit file gives 24 valid bits in 32.
            m_clientFormat =
                makeLPCMDescriptionEx(rate, uint32_t(channels), std::min(32u, m_fileFormat.mBitsPerChannel),
                                      32, kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
        } else if (id == fourcc("alac")) {
            static const uint32_t kBits[] = {16, 20, 24, 32};
            // The inverse of the flags set above: flag 3 is index 2, so 24 bits. The remainder
            // keeps the index inside the table.
            m_clientFormat =
                makeLPCMDescriptionEx(rate, uint32_t(channels), kBits[(m_fileFormat.mFormatFlags - 1) % 4],
                                      32, kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
        } else {
            // MP3 and AAC have no integer depth of their own and are delivered as 32-bit float.
            m_clientFormat = makeLPCMDescriptionEx(rate, uint32_t(channels), 32, 32, kAudioFormatFlagIsFloat,
                                                   kAudioFormatFlagIsAlignedHigh);
        }

        // Channel labels: the stream's speaker mask when it names every
        // channel, else the ALAC default; none otherwise.
        if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
            std::popcount(par->ch_layout.u.mask & 0x3FFFF) == channels && channels > 2) {
            // The mask is used only when its low 18 bits name exactly as many speakers as there
            // are channels, since a shorter or longer list would put labels on the wrong channels.
            m_channels = channelLabelsFromBitmap(uint32_t(par->ch_layout.u.mask & 0x3FFFF));
        } else if (id == fourcc("alac") || channels <= 2) {
            AudioChannelLayout layout;
            layout.mChannelLayoutTag = alacChannelLayoutTag(uint32_t(channels));
            // Mono files other than ALAC get no labels, and getChannels() then returns null.
            if (id == fourcc("alac") || channels == 2) m_channels = channelLabelsForLayout(layout);
            labelsInDecodedOrder(&m_channels);
        }

        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_codec || avcodec_parameters_to_context(m_codec, par) < 0 ||
            avcodec_open2(m_codec, codec, nullptr) < 0)
            throw std::runtime_error("Not supported input format");
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame) throw std::bad_alloc();

        // The length: the stream's own frame count, less the priming and
        // remainder it declares. A count estimated from the bit rate is no
        // count: the length is then unknown.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 &&
            m_format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
            // Time-base units become frames: a duration of 90000 at 1/90000 in a 48000 Hz stream
            // is 48000 frames. If this block is skipped, m_length stays -1 and length() reports it
            // as unknown.
            const int64_t total = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
            std::optional<AudioFilePacketTableInfo> table;
            const int64_t priming = st->start_time != AV_NOPTS_VALUE && st->start_time > 0
                                        ? av_rescale_q(st->start_time, st->time_base, AVRational{1, rate})
                                        : 0;
            // MP3 declares its padding in the info frame, which mp3Remainder reads from the stream
            // directly. For the other codings the demuxer's own value is taken.
            const int32_t remainder =
                par->codec_id == AV_CODEC_ID_MP3 ? mp3Remainder(m_stream.get()) : par->trailing_padding;
            if (priming || remainder) {
                table = AudioFilePacketTableInfo{};
                // The table's field has 32 bits, so a larger priming is capped. The valid count is
                // left at 0, from which lengthFromPacketTable derives it when there is priming.
                table->mPrimingFrames = int32_t(std::min<int64_t>(priming, INT32_MAX));
                table->mRemainderFrames = remainder;
            }
            m_length = lengthFromPacketTable(total, table);
        }

        const char* container = m_format->iformat ? m_format->iformat->name : "";
        if (std::strcmp(container, "aiff") == 0)
            m_tags = readAIFFTags(m_stream);
        else if (std::strcmp(container, "mp3") == 0)
            m_tags = readMP3Tags(m_stream);
    } catch (...) {
        // Covers everything after the container was opened, and release() copes with members that
        // are still null.
        release();
        throw;
    }
}

ExtAFSource::~ExtAFSource() {
    release();
}

// Used by the destructor and by the constructor's failure path, so each pointer may be null or
// set.
void ExtAFSource::release() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    if (m_format) {
        // The I/O context has to be fetched first, because avformat_close_input frees m_format and
        // sets it to null.
        AVIOContext* io = m_format->pb;
        avformat_close_input(&m_format);
        if (io) {
            // The buffer is freed through the context and not through the pointer first allocated,
            // since libavformat may have replaced it with another.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
}

int ExtAFSource::readCallback(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<ExtAFSource*>(opaque);
    int64_t n = self->m_stream->read(buffer, uint32_t(std::max(size, 0)));
    if (n < 0) return AVERROR(EIO);
    // libavformat expects the end of input as AVERROR_EOF, not as a count of 0.
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t ExtAFSource::seekCallback(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<ExtAFSource*>(opaque);
    // With AVSEEK_SIZE libavformat asks for the size and wants no movement. AVSEEK_FORCE is only a
    // hint and is masked off below, so that the stream sees a plain whence.
    if (whence & AVSEEK_SIZE) return self->m_stream->size();
    int64_t result = self->m_stream->seek(offset, whence & ~AVSEEK_FORCE);
    return result < 0 ? AVERROR(EIO) : result;
}

// Asks the decoder for a frame first and reads a packet only when it has none, because one packet
// may give several frames or none. Returns true only with at least one deliverable frame in
// m_pending. A drained decoder ends in false.
bool ExtAFSource::decodeMore() {
    const bool wantFloat = m_clientFormat.mFormatFlags & kAudioFormatFlagIsFloat;
    // 4 or 8 bytes a sample, as appendFrameSamples accepts. 8 comes only from 64-bit float files.
    const unsigned width = m_clientFormat.mBytesPerFrame / m_clientFormat.mChannelsPerFrame;
    for (;;) {
        int status = avcodec_receive_frame(m_codec, m_frame);
        if (status == 0) {
            const int64_t first = m_nextFrame;
            m_nextFrame = first + m_frame->nb_samples;
            // The client format was fixed at opening and callers size their buffers by it, so a
            // change in mid-stream is an error.
            if (m_frame->ch_layout.nb_channels != int(m_clientFormat.mChannelsPerFrame)) {
                av_frame_unref(m_frame);
                throw std::runtime_error("decoded channel count changed");
            }
            const size_t before = m_pending.size();
            bool converted = appendFrameSamples(m_frame, wantFloat, width, &m_pending);
            av_frame_unref(m_frame);
            if (!converted) throw std::runtime_error("Not supported input format");
            // Frames before the position sought to are pre-roll.
            const int64_t decoded = int64_t(m_pending.size() - before) / m_clientFormat.mBytesPerFrame;
            // With m_dropUntil at 5000, a block of 1152 frames from 3456 is dropped whole, and the
            // next, from 4608, loses 392 and delivers 760. Comparing before subtracting matters,
            // as the initial INT64_MIN less a position would overflow.
            const int64_t drop = m_dropUntil <= first ? 0 : std::min(m_dropUntil - first, decoded);
            m_pending.erase(m_pending.begin() + long(before),
                            m_pending.begin() + long(before + size_t(drop) * m_clientFormat.mBytesPerFrame));
            if (m_pending.size() > m_pendingRead) return true;
            // The whole block was pre-roll, so decoding goes on. Returning here would look like
            // the end of the file to readSamples.
            continue;
        }
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) throw std::runtime_error("decoding failed");
        if (m_drained) return false;
        m_started = true;
        int got = av_read_frame(m_format, m_packet);
        if (got < 0) {
            // A negative result, whether the end or a read error, ends the input. The null packet
            // makes the decoder give up the frames it still holds, and the loop then collects
            // them.
            m_drained = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            // A damaged packet is passed over as the decoder refuses it.
            avcodec_send_packet(m_codec, m_packet);
        }
        av_packet_unref(m_packet);
    }
}

// Counts are in frames. It may return fewer than asked, as it delivers from one decoded block at a
// time, so callers repeat until they get 0.
size_t ExtAFSource::readSamples(void* buffer, size_t count) {
    // A known length cuts off the encoder's end padding: with a length of 98395 and position
    // 98000, a request for 1000 frames is cut to 395. With an unknown length, reading goes on
    // until the decoder is empty.
    if (m_length >= 0)
        count = size_t(std::min<int64_t>(int64_t(count), std::max<int64_t>(0, m_length - m_position)));
    if (count == 0) return 0;
    const uint32_t frameBytes = m_clientFormat.mBytesPerFrame;
    // m_pending is cleared only once it has been read to its end, since decodeMore appends to it
    // and tests its size against m_pendingRead.
    if (m_pendingRead == m_pending.size()) {
        m_pending.clear();
        m_pendingRead = 0;
        if (!decodeMore()) return 0;
    }
    const size_t n = std::min(count, (m_pending.size() - m_pendingRead) / frameBytes);
    std::memcpy(buffer, m_pending.data() + m_pendingRead, n * frameBytes);
    m_pendingRead += n * frameBytes;
    m_position += int64_t(n);
    return n;
}

void ExtAFSource::seekTo(int64_t frame) {
    // Nothing to do before the first read: the demuxer stands at the start,
    // with the stream's priming still to be skipped (also on a pipe).
    if (frame == 0 && !m_started) return;
    // Linear PCM and ALAC packets start at exact positions; the others are
    // decoded from the start, where the demuxer applies the priming again,
    // and counted up to the frame.
    const uint32_t id = m_fileFormat.mFormatID;
    const int64_t start =
        id == kAudioFormatLinearPCM || id == fourcc("alac") ? prerollStart(m_fileFormat, frame) : 0;
    const AVStream* st = m_format->streams[m_streamIndex];
    // Stream timestamps may not begin at 0, so the stream's own start is added to the converted
    // frame position.
    const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t timestamp =
        origin + av_rescale_q(start, AVRational{1, int(m_clientFormat.mSampleRate)}, st->time_base);
    // The backward flag asks for a point at or before the target, since frames that come too early
    // can be dropped but missing ones cannot be recovered. On failure nothing in this object has
    // changed yet.
    if (av_seek_frame(m_format, m_streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        throw std::runtime_error("seek failed");
    // Drops frames held from the old position and ends the draining state, so a seek also works
    // after the end was reached. m_drained has to be cleared with it.
    avcodec_flush_buffers(m_codec);
    m_drained = false;
    m_pending.clear();
    m_pendingRead = 0;
    // decodeMore drops what lies before this. A seek to 100000 in an MP3 file counts from 0 and
    // discards 100000 decoded frames, so its cost grows with the target.
    m_dropUntil = frame;
    m_nextFrame = start;
    m_position = frame;
}
