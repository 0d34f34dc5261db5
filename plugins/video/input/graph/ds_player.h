// The video player's layers. A chain of DsPlayerBase objects, outermost
// first, builds one graph: Start runs stage 1 (the graph, made once by the
// innermost layer and shared by all) and stages 2 to 9 on the outermost
// layer; each stage a layer does not answer is handed to the next layer
// inward. DsPlayerCommon is the innermost layer; DsPlayerControl adds the
// graph's events, listeners and the playback commands for the layers above.
//
// Threads: Start runs on the playback-start thread; graph events and the
// listeners run on the main thread; the commands on the caller's threads.
// The layers take no locks: their owner keeps the start, the commands and
// Close of one chain apart.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

// The start's shared cancellation state: set by whoever gives up on a
// start; a failure under it is not logged. Any thread.
class DsStartCancel {
public:
    void Abort() {
        std::lock_guard g(lock_);
        aborted_ = true;
    }
    bool IsAborted() {
        std::lock_guard g(lock_);
        return aborted_;
    }

private:
    std::mutex lock_; // guards aborted_
    bool aborted_ = false;
};

// A subscriber of the host window's messages.
class DsMessageMap {
public:
    // True when handled (then result is the answer). Main thread.
    virtual bool ProcessWindowMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                      intptr_t& result) = 0;

protected:
    ~DsMessageMap() = default;
};

// The host window that the video window gives the chain. Main thread.
class DsFrameMessageMap {
public:
    virtual ~DsFrameMessageMap() = default;
    // Routes message to the subscribers from now on.
    virtual void AddMessage(uint32_t message) = 0;
    // Subscribes map; the host's window handle, or 0 when map is subscribed
    // already or the host has no window.
    virtual uintptr_t AddMessageMap(DsMessageMap* map) = 0;
    virtual void RemoveMessageMap(DsMessageMap* map) = 0;
};

// Receives graph events after the chain has seen them. Main thread.
class DsGraphListener {
public:
    virtual ~DsGraphListener() = default;
    virtual void OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class DsPlayerBase : public std::enable_shared_from_this<DsPlayerBase> {
public:
    // The output pins that still wait for a downstream filter, by type. The
    // first video pin is the one the next stage continues from.
    struct Context {
        std::vector<ComPtr<IPin>> video, audio, subtitles, other;
        // Appends the filter's unconnected output pins, each to the list of
        // its preferred type (video, audio, text or subtitle, other); a pin
        // offering no type with a major type is skipped.
        void AddUnconnectedOutputPins(IBaseFilter* filter);
    };

    explicit DsPlayerBase(std::shared_ptr<DsPlayerBase> next = nullptr);
    DsPlayerBase(const DsPlayerBase&) = delete;
    DsPlayerBase& operator=(const DsPlayerBase&) = delete;
    virtual ~DsPlayerBase();

    // Tears the build down: this layer's part, then the next layer's. The
    // base part drops the graph, closes the next layer, then drops the
    // context.
    virtual void Close();
    // Each hands on to the next layer; without one stages 2, 7 and 9 answer
    // S_OK and stages 3 to 6 and 8 E_NOTIMPL.
    virtual HRESULT Stage2(const std::string& location);
    virtual HRESULT Stage3(const std::string& location, const std::shared_ptr<DsStartCancel>& cancel);
    virtual HRESULT Stage4();
    virtual HRESULT Stage5();
    virtual HRESULT Stage6();
    virtual HRESULT Stage7();
    virtual HRESULT Stage8();
    virtual HRESULT Stage9();
    // A layer may change the event before the listeners see it.
    virtual void OnGraphEvent(long& code, LONG_PTR& param1, LONG_PTR& param2);

    // Builds the graph: stage 1, then stages 2 to 9 up to the first failure.
    // A failure at stage N is logged at debug level as "video playback
    // start: failed to on stage N: <text>" unless cancel is set. Returns the
    // failure or S_OK. The caller closes the chain after a failure.
    HRESULT Start(const std::string& location, const std::shared_ptr<DsStartCancel>& cancel);
    // E_UNEXPECTED when this layer holds a graph; otherwise the innermost
    // layer makes the graph and the context, and every layer keeps them.
    HRESULT CreateGraph(ComPtr<IFilterGraph2>* graph, std::shared_ptr<Context>* context);

    // The innermost layer's host.
    std::weak_ptr<DsFrameMessageMap> GetHost() const;
    static void SetHost(const std::shared_ptr<DsPlayerBase>& chain, std::weak_ptr<DsFrameMessageMap> host);

    const std::shared_ptr<DsPlayerBase>& Next() const { return next_; }
    const ComPtr<IFilterGraph2>& Graph() const { return graph_; }
    const std::shared_ptr<Context>& GetContext() const { return context_; }

protected:
    // The innermost layer's graph maker.
    virtual ComPtr<IFilterGraph2> MakeGraph();

    std::shared_ptr<DsPlayerBase> next_;
    std::shared_ptr<Context> context_;
    ComPtr<IFilterGraph2> graph_;
    std::weak_ptr<DsFrameMessageMap> host_;
};

// The graph builder's callback: every filter may be selected; a created
// filter of the refused class is refused with E_FAIL.
class DsFilterExceptions final : public RefCounted<DsFilterExceptions, IAMGraphBuilderCallback> {
public:
    // The system's DTV-DVD audio decoder class, refused in every graph.
    static constexpr CLSID kRefused{0xE1F1A0B8, 0xBEEE, 0x490D, {0xBA, 0x7C, 0x06, 0x6C, 0x40, 0xB5, 0xE2, 0xB9}};
    HRESULT SelectedFilter(const CLSID& clsid) override;
    HRESULT CreatedFilter(IBaseFilter* filter) override;
};

// The innermost layer: makes the graph, sets the builder callback and the
// table registration (stage 2), prunes the graph (stage 9).
class DsPlayerCommon : public DsPlayerBase {
public:
    DsPlayerCommon();

    void Close() override;
    HRESULT Stage2(const std::string& location) override;
    HRESULT Stage9() override;

    // Registered in the table of running graphs when not empty.
    std::string rot_suffix;
    uint32_t RotCookie() const { return rot_cookie_; }

private:
    uint32_t rot_cookie_ = 0;
    ComPtr<DsFilterExceptions> callback_;
};

// Graph events for the listeners and the playback commands. WM_APP + 345
// is the graph-event message the layer takes from its host.
class DsPlayerControl : public DsPlayerBase, public DsMessageMap {
public:
    static constexpr uint32_t kGraphNotifyMessage = 0x8000 + 345;

    explicit DsPlayerControl(std::shared_ptr<DsPlayerBase> next);

    void Close() override;
    // The next layer's stage 2, then the host subscription and the graph's
    // event notification; E_NOINTERFACE when any of that fails.
    HRESULT Stage2(const std::string& location) override;

    // Whether the graph can seek to absolute positions.
    virtual bool CanSeek();
    // Seconds; fallback without a graph or when the query fails.
    virtual float GetDuration(float fallback);
    virtual float GetPosition(float fallback);
    // Absolute current position in 100 ns, stop unchanged; only when CanSeek.
    virtual void SeekTo(int64_t position);
    // The duration times fraction clamped to 0..1; only when CanSeek and
    // the duration is known.
    virtual void SeekToFraction(float fraction);

    // Pauses (pause true) unless paused, else runs unless running. Reads
    // the state waiting up to 1000 ms.
    void SetPaused(bool pause);
    // The native picture size at the graph's video renderer.
    bool GetVideoSize(long* width, long* height);
    void AddListener(std::weak_ptr<DsGraphListener> listener);
    // Removes the entry of the same owner; the others keep their order.
    void RemoveListener(const std::weak_ptr<DsGraphListener>& listener);
    // Reads every waiting event: the chain's OnGraphEvent on the outermost
    // layer (this one: the derived player), then the live listeners, then frees it with the graph's values.
    // Main thread.
    void PumpGraphEvents();

    // DsMessageMap: runs the pump on kGraphNotifyMessage and leaves the
    // message unhandled.
    bool ProcessWindowMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              intptr_t& result) override;

private:
    ComPtr<IMediaEventEx> events_;
    std::vector<std::weak_ptr<DsGraphListener>> listeners_;
    uintptr_t window_ = 0;
    bool subscribed_ = false;
};

} // namespace graph
