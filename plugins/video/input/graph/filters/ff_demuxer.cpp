// The FFmpeg splitter's demuxing: custom I/O over a pulled byte source, or
// the library's own protocols for a URL; video packets and time seeks.
#include "plugins/video/input/graph/filters/ff_demuxer.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace graph::filters {

namespace {

// The library's read buffer; it grows it itself when a format asks for more.
constexpr int kIoBufferSize = 64 * 1024;
constexpr AVRational kHundredNs{1, 10000000};

} // namespace

FfDemuxer::FfDemuxer() : m_pending(ff::avcodec().av_packet_alloc()) {}

FfDemuxer::~FfDemuxer() {
    ff::avcodec().av_packet_free(&m_pending);
    // The format context reads through m_io: close it first.
    m_format.reset();
    if (m_io) {
        ff::avutil().av_freep(&m_io->buffer);
        ff::avformat().avio_context_free(&m_io);
    }
}

int FfDemuxer::ReadCallback(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FfDemuxer*>(opaque);
    if (self->m_aborted) return AVERROR_EXIT;
    const int n = self->m_source->Read(self->m_position, buffer, size);
    if (n < 0) return n;
    if (n == 0) return AVERROR_EOF;
    self->m_position += n;
    return n;
}

int64_t FfDemuxer::SeekCallback(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfDemuxer*>(opaque);
    const int64_t length = self->m_source->Length();
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return length >= 0 ? length : AVERROR(ENOSYS);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += self->m_position;
        break;
    case SEEK_END:
        if (length < 0) return AVERROR(ESPIPE);
        offset += length;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->m_position = offset;
    return offset;
}

int FfDemuxer::InterruptCallback(void* opaque) {
    return static_cast<FfDemuxer*>(opaque)->m_aborted ? 1 : 0;
}

int FfDemuxer::OpenSource(ByteSourcePtr source) {
    m_source = std::move(source);
    auto* buffer = static_cast<unsigned char*>(ff::avutil().av_malloc(kIoBufferSize));
    if (!buffer) return FinishOpen(AVERROR(ENOMEM));
    m_io = ff::avformat().avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr,
                                              &SeekCallback);
    if (!m_io) {
        ff::avutil().av_free(buffer);
        return FinishOpen(AVERROR(ENOMEM));
    }
    AVFormatContext* raw = ff::avformat().avformat_alloc_context();
    if (!raw) return FinishOpen(AVERROR(ENOMEM));
    raw->pb = m_io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = {&InterruptCallback, this};
    m_format = ff::MakeFormatContext(raw);
    return FinishOpen(m_format->Open("", nullptr));
}

int FfDemuxer::OpenUrl(const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& options) {
    AVDictionary* dict = nullptr;
    for (const auto& [name, value] : options) {
        const int rc = ff::avutil().av_dict_set(&dict, name.c_str(), value.c_str(), 0);
        if (rc < 0) {
            ff::avutil().av_dict_free(&dict);
            return FinishOpen(rc);
        }
    }
    AVFormatContext* raw = ff::avformat().avformat_alloc_context();
    if (!raw) {
        ff::avutil().av_dict_free(&dict);
        return FinishOpen(AVERROR(ENOMEM));
    }
    raw->interrupt_callback = {&InterruptCallback, this};
    m_format = ff::MakeFormatContext(raw);
    const int rc = m_format->Open(url.c_str(), &dict);
    ff::avutil().av_dict_free(&dict);
    return FinishOpen(rc);
}

int FfDemuxer::FinishOpen(int rc) {
    if (rc >= 0 && m_format && m_format->opened()) {
        rc = ff::avformat().avformat_find_stream_info(m_format->get(), nullptr);
        if (rc >= 0) {
            m_video = ff::avformat().av_find_best_stream(m_format->get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (m_video < 0) m_video = -1;
            if (m_video >= 0) {
                const AVStream* stream = m_format->get()->streams[m_video];
                m_startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                // Only the video stream's packets are read.
                for (unsigned i = 0; i < m_format->get()->nb_streams; ++i)
                    if (int(i) != m_video) m_format->get()->streams[i]->discard = AVDISCARD_ALL;
            }
            return 0;
        }
    }
    if (rc >= 0) rc = AVERROR(EINVAL);
    m_error = m_aborted ? std::string() : ff::StrError(rc);
    m_format.reset();
    return rc;
}

const AVCodecParameters* FfDemuxer::videoParameters() const {
    return m_video >= 0 ? m_format->get()->streams[m_video]->codecpar : nullptr;
}

AVRational FfDemuxer::videoTimeBase() const {
    return m_video >= 0 ? m_format->get()->streams[m_video]->time_base : AVRational{1, 1};
}

int64_t FfDemuxer::duration() const {
    if (!m_format) return 0;
    const AVFormatContext* f = m_format->get();
    if (f->duration == AV_NOPTS_VALUE || f->duration < 0) return 0;
    return ff::avutil().av_rescale_q(f->duration, AVRational{1, AV_TIME_BASE}, kHundredNs);
}

int64_t FfDemuxer::frameDuration() const {
    if (m_video < 0) return 0;
    AVStream* stream = m_format->get()->streams[m_video];
    const AVRational rate = ff::avformat().av_guess_frame_rate(m_format->get(), stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return ff::avutil().av_rescale_q(1, AVRational{rate.den, rate.num}, kHundredNs);
}

int64_t FfDemuxer::ToTime(int64_t timestamp) const {
    if (timestamp == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return ff::avutil().av_rescale_q(timestamp - m_startTime, videoTimeBase(), kHundredNs);
}

int FfDemuxer::ReadVideoPacket(AVPacket* packet) {
    if (!m_format || m_video < 0) return 0;
    if (m_hasPending) {
        // The packet a seek read ahead to find its key picture.
        ff::avcodec().av_packet_unref(packet);
        std::swap(*packet, *m_pending);
        m_hasPending = false;
        return 1;
    }
    return ReadPacket(packet);
}

int FfDemuxer::ReadPacket(AVPacket* packet) {
    for (;;) {
        ff::avcodec().av_packet_unref(packet);
        const int rc = ff::avformat().av_read_frame(m_format->get(), packet);
        if (rc == AVERROR_EOF) return 0;
        if (rc < 0) return rc;
        if (packet->stream_index == m_video) return 1;
    }
}

int FfDemuxer::SeekStream(int64_t timestamp) {
    ff::avcodec().av_packet_unref(m_pending);
    m_hasPending = false;
    if (timestamp <= m_startTime) {
        // The stream's first packets are decoded before the first picture is
        // shown, so a search for the start time lands after them.
        const int rc = ff::avformat().avformat_seek_file(m_format->get(), -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
        if (rc >= 0) return rc;
    }
    return ff::avformat().avformat_seek_file(m_format->get(), m_video, INT64_MIN, timestamp, timestamp, 0);
}

int FfDemuxer::ReadKeyPacket(int64_t last) {
    for (;;) {
        const int rc = ReadPacket(m_pending);
        if (rc <= 0) return rc;
        const int64_t at = m_pending->dts != AV_NOPTS_VALUE ? m_pending->dts : m_pending->pts;
        const bool late = at != AV_NOPTS_VALUE && at > last;
        if (m_pending->flags & AV_PKT_FLAG_KEY) {
            if (late) break;
            m_hasPending = true;
            return 1;
        }
        if (late) break;
    }
    ff::avcodec().av_packet_unref(m_pending);
    return 0;
}

int FfDemuxer::Seek(int64_t time) {
    if (!m_format || m_video < 0) return AVERROR(EINVAL);
    if (time < 0) time = 0;
    const int64_t target = ff::avutil().av_rescale_q(time, kHundredNs, videoTimeBase()) + m_startTime;
    int rc = SeekStream(target);
    if (rc < 0) return rc;
    // A container with an index lands on a key picture. A transport stream
    // has none: the library's search lands on whatever packet carries the
    // time, and a decoder fed from there shows nothing until the next key
    // picture, which may be minutes away or never come.
    rc = ReadPacket(m_pending);
    if (rc <= 0) return rc;
    m_hasPending = true;
    if (m_pending->flags & AV_PKT_FLAG_KEY) return 0;

    // The key picture before the target, searched in spans that double, so
    // the bytes read stay within twice the distance to it. The decoder then
    // drops the pictures that end before the target.
    const int64_t second =
        std::max<int64_t>(ff::avutil().av_rescale_q(10000000, kHundredNs, videoTimeBase()), 1);
    for (int64_t span = second;; span *= 2) {
        const int64_t from = std::max(target - span, m_startTime);
        rc = SeekStream(from);
        if (rc < 0) return rc;
        rc = ReadKeyPacket(target);
        if (rc != 0) return rc < 0 ? rc : 0;
        if (from == m_startTime || m_aborted) break;
    }
    if (m_aborted) return AVERROR_EXIT;

    // None at or before the target (a stream cut inside a group of
    // pictures): the pictures start at the next key picture.
    rc = SeekStream(target);
    if (rc < 0) return rc;
    rc = ReadKeyPacket(INT64_MAX);
    if (rc != 0) return rc < 0 ? rc : 0;
    SeekStream(target);
    m_error = "no key picture from the position on";
    return AVERROR_INVALIDDATA;
}

} // namespace graph::filters
