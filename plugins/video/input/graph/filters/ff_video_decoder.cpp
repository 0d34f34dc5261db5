// Software video decoding with frame threads and 4:2:0 output.
#include "plugins/video/input/graph/filters/ff_video_decoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/system/shared_library.h"
#include "plugins/video/input/graph/swscale_library.h"

namespace graph::filters {

namespace {

// The picture converter's frames are the system's library, whatever set
// decodes; it opens with the first picture that needs converting.
struct frame_api {
    platform::shared_library library{"libavutil.so.57", "Video picture conversion"};
    TAM_LIBRARY_ENTRY(av_frame_alloc)
    TAM_LIBRARY_ENTRY(av_frame_free)
    TAM_LIBRARY_ENTRY(av_frame_get_buffer)
};

const frame_api& frames() {
    static const frame_api api;
    return api;
}

constexpr AVRational kHundredNs{1, 10000000};

void CopyPlane(const uint8_t* from, int fromStride, uint8_t* to, int width, int height) {
    for (int row = 0; row < height; ++row)
        std::memcpy(to + std::size_t(row) * width, from + std::ptrdiff_t(row) * fromStride, width);
}

} // namespace

FfVideoDecoder::FfVideoDecoder() = default;

FfVideoDecoder::~FfVideoDecoder() {
    if (m_frame) ff::avutil().av_frame_free(&m_frame);
    // The scaled picture and the scaler are the system libraries' (made
    // only once they opened).
    if (m_scaled) frames().av_frame_free(&m_scaled);
    if (m_sws) swscale().sws_freeContext(m_sws);
}

int FfVideoDecoder::Open(const AVCodecParameters* parameters, AVRational timeBase, int64_t frameDuration,
                         TimeMap toTime) {
    m_timeBase = timeBase;
    m_frameDuration = frameDuration;
    m_toTime = std::move(toTime);
    const AVCodec* codec = parameters ? ff::avcodec().avcodec_find_decoder(parameters->codec_id) : nullptr;
    if (!codec) {
        m_error = "no decoder for the stream";
        return AVERROR_DECODER_NOT_FOUND;
    }
    m_codec = ff::MakeCodecContext(ff::avcodec().avcodec_alloc_context3(codec));
    m_frame = ff::avutil().av_frame_alloc();
    if (!m_codec || !m_frame) {
        m_error = ff::StrError(AVERROR(ENOMEM));
        return AVERROR(ENOMEM);
    }
    int rc = ff::avcodec().avcodec_parameters_to_context(m_codec.get(), parameters);
    if (rc >= 0) {
        m_codec->pkt_timebase = timeBase;
        m_codec->thread_count = 0; // one a core
        m_codec->thread_type = FF_THREAD_FRAME;
        rc = ff::avcodec().avcodec_open2(m_codec.get(), codec, nullptr);
    }
    if (rc < 0) {
        m_error = ff::StrError(rc);
        m_codec.reset();
    }
    return rc;
}

int FfVideoDecoder::Send(const AVPacket* packet) {
    if (!m_codec) return AVERROR(EINVAL);
    const int rc = ff::avcodec().avcodec_send_packet(m_codec.get(), packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) m_error = ff::StrError(rc);
    return rc;
}

int FfVideoDecoder::Receive(VideoFrame& out) {
    if (!m_codec) return AVERROR(EINVAL);
    for (;;) {
        const int rc = ff::avcodec().avcodec_receive_frame(m_codec.get(), m_frame);
        if (rc == AVERROR(EAGAIN)) return 0;
        if (rc < 0) {
            if (rc != AVERROR_EOF) m_error = ff::StrError(rc);
            return rc;
        }
        const int64_t timestamp = m_frame->best_effort_timestamp;
        const int64_t duration = m_frame->pkt_duration > 0
                                     ? ff::avutil().av_rescale_q(m_frame->pkt_duration, m_timeBase, kHundredNs)
                                     : m_frameDuration;
        const int64_t start = timestamp == AV_NOPTS_VALUE ? 0 : m_toTime(timestamp);
        if (m_segmentStart != INT64_MIN && start + duration <= m_segmentStart) {
            ff::avutil().av_frame_unref(m_frame);
            continue;
        }
        const int converted = Convert(m_frame, out);
        ff::avutil().av_frame_unref(m_frame);
        if (converted < 0) return converted;
        out.start = start;
        out.stop = start + duration;
        return 1;
    }
}

int FfVideoDecoder::Convert(const AVFrame* frame, VideoFrame& out) {
    if (frame->width <= 0 || frame->height <= 0) return AVERROR_INVALIDDATA;
    out.Resize(frame->width, frame->height);
    const AVFrame* from = frame;
    if (frame->format != AV_PIX_FMT_YUV420P) {
        const swscale_api& sws = swscale();
        const frame_api& frame_calls = frames();
        if (!sws.library.loaded() || !frame_calls.library.loaded()) {
            m_error = sws.library.loaded() ? frame_calls.library.error() : sws.library.error();
            return AVERROR(ENOSYS);
        }
        m_sws = sws.sws_getCachedContext(m_sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
        if (!m_sws) {
            m_error = "no conversion from the decoder's picture format";
            return AVERROR(ENOSYS);
        }
        if (!m_scaled || m_scaled->width != frame->width || m_scaled->height != frame->height) {
            if (m_scaled) frame_calls.av_frame_free(&m_scaled);
            m_scaled = frame_calls.av_frame_alloc();
            if (!m_scaled) return AVERROR(ENOMEM);
            m_scaled->format = AV_PIX_FMT_YUV420P;
            m_scaled->width = frame->width;
            m_scaled->height = frame->height;
            if (frame_calls.av_frame_get_buffer(m_scaled, 0) < 0) {
                frame_calls.av_frame_free(&m_scaled);
                return AVERROR(ENOMEM);
            }
        }
        sws.sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, m_scaled->data,
                      m_scaled->linesize);
        from = m_scaled;
    }
    CopyPlane(from->data[0], from->linesize[0], out.y.data(), out.width, out.height);
    CopyPlane(from->data[1], from->linesize[1], out.u.data(), out.chromaWidth(), out.chromaHeight());
    CopyPlane(from->data[2], from->linesize[2], out.v.data(), out.chromaWidth(), out.chromaHeight());
    return 0;
}

void FfVideoDecoder::Flush() {
    if (m_codec) ff::avcodec().avcodec_flush_buffers(m_codec.get());
}

int FfVideoDecoder::width() const {
    return m_codec ? m_codec->width : 0;
}

int FfVideoDecoder::height() const {
    return m_codec ? m_codec->height : 0;
}

} // namespace graph::filters
