// The graph's FFmpeg splitter in the slots of "LAV Splitter" (an input pin
// that pulls bytes from a source filter) and "LAV Splitter Source" (opens a
// URL itself with the library's network protocols, see IFileSourceFilter).
// Once open it has one output pin, "Video", that pushes the packets of the
// media's first video stream from a streaming thread of its own, and it
// seeks in 100-ns units (IMediaSeeking).
//
// Threads: pins connect and the filter changes state and seeks on the
// application thread; the output pin's thread reads the demuxer. A seek
// stops that thread before it moves the demuxer, so the demuxer is only
// ever used by one thread at a time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/ff_demuxer.h"
#include "plugins/video/input/graph/filters/filter_controls.h"
#include "plugins/video/input/graph/push_pin.h"

namespace graph::filters {

class FfSplitterFilter;

// Creates the splitter (source false) or the splitter source (true).
ComPtr<IBaseFilter> CreateFfSplitter(bool source);

class FfSplitterFilter final : public BaseFilter,
                               public IMediaSeeking,
                               public IFileSourceFilter,
                               public ISplitterSettings {
public:
    explicit FfSplitterFilter(bool source);
    ~FfSplitterFilter() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    int GetPinCount() override;
    BasePin* GetPin(int n) override;
    HRESULT Stop() override;

    // IFileSourceFilter, offered by the source variant only: opens the URL.
    // VFW_E_UNKNOWN_FILE_TYPE when it holds no video stream; E_FAIL when the
    // library cannot open it (the reason goes to the log). May block.
    HRESULT Load(const std::string& location, const MediaType* mt) override;
    HRESULT GetCurFile(std::string* location, MediaType* mt) override;

    // ISplitterSettings
    HRESULT SetRuntimeConfig(bool runtime) override;
    bool RuntimeConfig() override { return m_runtimeConfig; }
    HRESULT SetLocalFilesAllowed(bool allowed) override {
        m_localFiles = allowed;
        return S_OK;
    }

    // IMediaSeeking, in TIME_FORMAT_MEDIA_TIME.
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT CheckCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const GUID& format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT SetTimeFormat(const GUID& format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

    // The input pin's hooks: the media opened over the pulled bytes, or
    // dropped with the connection.
    HRESULT OpenPulled(IAsyncReader* reader);
    void Drop();
    // The output pin's streaming thread.
    HRESULT FillPacket(IMediaSample* sample);
    HRESULT StartPlay();
    const FfmpegStreamFormat& StreamFormat() const { return m_format; }

private:
    class InputPin;
    class VideoPin;
    HRESULT MakeVideoPin(std::unique_ptr<FfDemuxer> demuxer);

    const bool m_source;
    std::unique_ptr<InputPin> m_input;
    std::unique_ptr<VideoPin> m_video;
    std::vector<std::unique_ptr<VideoPin>> m_retired; // pins of earlier connections
    std::unique_ptr<FfDemuxer> m_demuxer; // used by the streaming thread while it runs
    FfmpegStreamFormat m_format;
    AVPacket* m_packet = nullptr;
    std::string m_location;
    bool m_runtimeConfig = false;
    std::atomic<bool> m_localFiles{false};

    std::mutex m_positionLock; // guards the positions below
    int64_t m_start = 0;       // the current segment's start
    int64_t m_stop = INT64_MAX;
    int64_t m_current = 0;     // the last packet's time
    bool m_newSegment = true;  // the next packet opens a segment
};

} // namespace graph::filters
