// The graph's FFmpeg video decoder in the slot of "LAV Video": "Input" takes
// the splitter's packets (MEDIASUBTYPE_FFmpegPacket), "Output" delivers
// I420 pictures (FORMAT_VideoInfo) with their times. Decoding runs on the
// splitter's streaming thread inside Receive; pictures before the segment's
// start (a seek's way from its key frame) are not delivered.
//
// Threads: connection and state on the application thread; Receive,
// EndOfStream on the streaming thread; flushes on the application thread,
// which takes the decoder lock to keep them apart from Receive.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/ff_video_decoder.h"
#include "plugins/video/input/graph/filters/filter_controls.h"

namespace graph::filters {

ComPtr<IBaseFilter> CreateFfVideoDecoder();

class FfDecoderFilter final : public BaseFilter, public IVideoDecoderSettings {
public:
    FfDecoderFilter();
    ~FfDecoderFilter() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int n) override;

    HRESULT SetRuntimeConfig(bool runtime) override;
    bool RuntimeConfig() override { return m_runtimeConfig; }

    // The pins' hooks.
    HRESULT OpenDecoder(const MediaType& mt);
    void CloseDecoder();
    HRESULT Decode(IMediaSample* sample);
    HRESULT Drain();
    void FlushDecoder();
    void SetSegment(REFERENCE_TIME start);
    VideoFormat OutputFormat();

private:
    class InputPin;
    class OutputPin;
    HRESULT DeliverPictures();
    // format for pictures of that size (its pixel aspect kept).
    VideoFormat SizedFormat(VideoFormat format, int width, int height) const;
    // Under both locks: the output's format changes with the decoder.
    void SetOutputFormat(const VideoFormat& format);
    // Proposes pictures of that size downstream; false when refused.
    bool ChangeOutputSize(int width, int height);

    std::unique_ptr<InputPin> m_input;
    std::unique_ptr<OutputPin> m_output;
    std::mutex m_decoderLock; // guards m_decoder between streaming and flushes
    std::unique_ptr<FfVideoDecoder> m_decoder;
    AVPacket* m_packet = nullptr;
    // Written under m_decoderLock and m_formatLock: the streaming thread
    // reads it under the first, the output pin's types under the second.
    std::mutex m_formatLock;
    VideoFormat m_outputFormat;
    // The streaming thread's, under m_decoderLock: the stream's pixel
    // aspect when not square, the type the next sample carries after a size
    // change, and whether a refused change was logged.
    AVRational m_pixelAspect{0, 0};
    std::optional<MediaType> m_pendingType;
    bool m_refusalLogged = false;
    bool m_runtimeConfig = false;
};

// The I420 sample layout: Y rows, then U, then V, without padding.
long I420Size(int width, int height);
// The connection type of I420 pictures of the format.
MediaType I420Type(const VideoFormat& format);
// An output pin's buffers for I420 pictures of the format: at least four,
// each large enough for one picture; E_FAIL when the allocator gives less.
HRESULT DecideI420Buffers(IMemAllocator* allocator, AllocatorProperties* request, const VideoFormat& format);

} // namespace graph::filters
