// The decoding half of the graph's FFmpeg video decoder: software decoding
// with frame threads, pictures converted to 8-bit 4:2:0 by libswscale (or
// copied when they are already in it) and stamped in 100-ns units.
//
// Threads: owned by the decoder filter's streaming thread; nothing is shared.
// A device for hardware decoding could be attached to the codec context in
// Open; none is, since software decoding is what the graph uses.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/input/graph/filters/video_frame.h"

struct SwsContext;

namespace graph::filters {

class FfVideoDecoder {
public:
    // Stream timestamp -> 100 ns from the stream's start (the splitter's ToTime).
    using TimeMap = std::function<int64_t(int64_t)>;

    FfVideoDecoder();
    ~FfVideoDecoder();
    FfVideoDecoder(const FfVideoDecoder&) = delete;
    FfVideoDecoder& operator=(const FfVideoDecoder&) = delete;

    // Opens a decoder for the stream. frameDuration (100 ns) stamps frames
    // whose packets carry no duration. 0 or a library error code.
    int Open(const AVCodecParameters* parameters, AVRational timeBase, int64_t frameDuration, TimeMap toTime);
    // Hands a packet to the decoder; nullptr starts draining. 0, AVERROR(EAGAIN)
    // when frames must be received first, or an error code.
    int Send(const AVPacket* packet);
    // The next picture into out: 1, 0 when the decoder needs input,
    // AVERROR_EOF once drained, or an error code.
    int Receive(VideoFrame& out);
    // Drops what the decoder holds (after a seek).
    void Flush();
    // Pictures that end at or before time (100 ns) are decoded but not
    // handed out: a seek resumes at the key frame before its target, and
    // the pictures up to the target are only the way there.
    void SetSegmentStart(int64_t time) { m_segmentStart = time; }

    int width() const;
    int height() const;
    const std::string& error() const { return m_error; }

private:
    int Convert(const AVFrame* frame, VideoFrame& out);

    ff::CodecContextPtr m_codec;
    AVFrame* m_frame = nullptr;
    AVFrame* m_scaled = nullptr;
    SwsContext* m_sws = nullptr;
    AVRational m_timeBase{1, 1};
    int64_t m_frameDuration = 0;
    int64_t m_segmentStart = INT64_MIN;
    TimeMap m_toTime;
    std::string m_error;
};

} // namespace graph::filters
