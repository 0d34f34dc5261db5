// The demuxing half of the graph's FFmpeg splitter: one media opened either
// over bytes that a source filter pulls (ByteSource), or from a URL with the
// library's own network protocols when the splitter is its own source. It
// hands out the packets of the first video stream and seeks in 100-ns units.
//
// Threads: one thread at a time calls Open, ReadVideoPacket and Seek (the
// splitter's streaming thread); Abort may be called from any thread and makes
// a blocked read or open return.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/inet/media/ff_binding.h"

namespace graph::filters {

// Bytes at positions, as a source filter's pull pin hands them out.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes at position into buffer: the count, 0 at the end, or a
    // negative library error code. May block.
    virtual int Read(int64_t position, uint8_t* buffer, int size) = 0;
    // The length in bytes; -1 when unknown.
    virtual int64_t Length() = 0;
};
using ByteSourcePtr = std::shared_ptr<ByteSource>;

class FfDemuxer {
public:
    FfDemuxer();
    ~FfDemuxer();
    FfDemuxer(const FfDemuxer&) = delete;
    FfDemuxer& operator=(const FfDemuxer&) = delete;

    // Opens the media over the source and finds its streams. 0, or a library
    // error code with the reason in error(). Blocks.
    int OpenSource(ByteSourcePtr source);
    // Opens the URL with the library's protocols under options (name,
    // value), as zu::FfmpegDecoderFf::Options builds them for a medium: only
    // network protocols, certificates checked. 0 or a library error code.
    int OpenUrl(const std::string& url, const std::vector<std::pair<std::string, std::string>>& options);

    // -1 when the media has no video stream.
    int videoStream() const { return m_video; }
    const AVCodecParameters* videoParameters() const;
    AVRational videoTimeBase() const;
    // The media's duration in 100-ns units; 0 when unknown.
    int64_t duration() const;
    // The video stream's frame duration in 100-ns units; 0 when unknown.
    int64_t frameDuration() const;

    // The next packet of the video stream into packet (unreferenced first):
    // 1, 0 at the end, or a negative library error code.
    int ReadVideoPacket(AVPacket* packet);
    // Seeks so that reading resumes at the key picture at or before time
    // (100 ns from the start), or at the first one after it when there is
    // none before. 0, or a library error code; AVERROR_INVALIDDATA, with the
    // reason in error(), when no key picture follows either. Blocks: it may
    // read ahead through the stream to find the key picture.
    int Seek(int64_t time);
    // A stream timestamp of the video stream in 100-ns units from the
    // stream's start; AV_NOPTS_VALUE stays.
    int64_t ToTime(int64_t timestamp) const;

    void Abort() { m_aborted = true; }
    bool aborted() const { return m_aborted; }
    const std::string& error() const { return m_error; }

private:
    int FinishOpen(int rc);
    int ReadPacket(AVPacket* packet);
    int SeekStream(int64_t timestamp);
    // Reads into m_pending up to the first key picture whose decoding time
    // is at most last (stream time base): 1 when found, 0 when a later packet
    // or the end came first, or a negative library error code.
    int ReadKeyPacket(int64_t last);
    static int ReadCallback(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
    static int InterruptCallback(void* opaque);

    ByteSourcePtr m_source;
    int64_t m_position = 0; // next byte of m_source the library reads
    AVIOContext* m_io = nullptr;
    ff::FormatContextPtr m_format;
    int m_video = -1;
    int64_t m_startTime = 0; // the video stream's first timestamp
    AVPacket* m_pending;     // read ahead by a seek, handed out next when m_hasPending
    bool m_hasPending = false;
    std::atomic<bool> m_aborted{false};
    std::string m_error;
};

} // namespace graph::filters
