// The filter graph: the filter set and its connections, state changes of
// the whole graph (sinks first), seeking through the filters that seek,
// the video renderer's picture size, and the event queue read on the main
// thread.
//
// Threads: built and driven from one application thread at a time; the
// event sink (Notify) is called from any thread; events are read on the main
// thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

// The class of the graph object.
inline constexpr CLSID CLSID_FilterGraph{0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class FilterGraph : public RefCounted<FilterGraph, IFilterGraph2, IMediaControl, IMediaSeeking, IMediaEventEx,
                                      IMediaEventSink, IObjectWithSite, IBasicVideo, IMediaFilter> {
public:
    FilterGraph();
    // Stops the filters, breaks every connection and tells each filter it
    // left, so that connected pins release each other.
    ~FilterGraph() override;

    // IFilterGraph, IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const std::string& name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) override;
    HRESULT FindFilterByName(const std::string& name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* mt) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT Connect(IPin* output, IPin* input) override;
    HRESULT Render(IPin* output) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(uint32_t timeout_ms, FilterState* state) override;

    // IMediaSeeking: the filters that offer IMediaSeeking, taken together
    // (filters that seek their own streams offer it; filters that only pass
    // samples on do not). E_NOTIMPL when no filter seeks.
    // Capabilities are those all of them have; the duration is the longest;
    // positions are set on each and read from the first. A filter seeked
    // while paused or running flushes and restarts its own streams. Only
    // TIME_FORMAT_MEDIA_TIME is supported by the graph itself.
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

    // IMediaEventEx
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, uint32_t timeout_ms) override;
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyCallback(std::function<void()> notify) override;

    // IMediaEventSink
    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

    // IObjectWithSite: keeps the site (the player's builder callback). The
    // graph creates no filters of its own, so the callback is never asked.
    HRESULT SetSite(IUnknown* site) override;
    HRESULT GetSite(REFIID iid, void** site) override;

    // IMediaFilter. With a clock, Run starts the presentation at the
    // clock's time (less the time it spent paused since), and a seek while
    // running starts it again at the clock's time then, since the seeked
    // streams count from 0 again.
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IBasicVideo: the video format on the input of the graph's video
    // renderer (a filter without outputs whose first input carries video).
    HRESULT GetSourceWidth(long* width) override;
    HRESULT GetSourceHeight(long* height) override;

private:
    struct Event {
        long code;
        LONG_PTR param1, param2;
    };
    // The filters ordered sinks first (a filter after every filter it feeds).
    std::vector<ComPtr<IBaseFilter>> SinksFirst();
    // Runs every filter, sinks first, from start_; the lock is held.
    HRESULT RunFrom();
    std::vector<ComPtr<IMediaSeeking>> SeekingFilters();
    HRESULT RendererFormat(VideoFormat* format);
    std::string UniqueName(const std::string& name);

    std::recursive_mutex lock_; // guards filters_, state_, site_, clock_, start_, paused_at_, restart_
    std::vector<std::pair<ComPtr<IBaseFilter>, std::string>> filters_;
    FilterState state_ = FilterState::stopped;
    ComPtr<IUnknown> site_;
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_ = 0;     // the filters' presentation start, on clock_
    REFERENCE_TIME paused_at_ = 0; // clock_'s time when running ended
    bool restart_ = true;          // the next run starts the presentation anew

    std::mutex event_lock_; // guards events_ and notify_
    std::condition_variable event_arrived_;
    std::deque<Event> events_;
    // Shared with the posted calls, which run it only while it is current.
    std::shared_ptr<std::function<void()>> notify_;
};

// A new empty graph.
ComPtr<IFilterGraph2> CreateFilterGraph();

} // namespace graph
