// Base classes of the graph's filters and pins: the filter's state and
// graph membership, the connection handshake of pins, and the push
// connection's output and input sides. A filter derives from BaseFilter
// and owns its pins; pins count their references on their filter.
//
// Locks: the filter lock (a recursive mutex) guards state and connections;
// it is taken by state changes and connects on the application thread. A
// streaming thread never takes it while delivering, so that Stop can wait
// for that thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

class BaseFilter;

// Hands the three IUnknown operations to Base, for a class that inherits
// an interface again (a second IUnknown path) but answers nothing Base
// does not.
#define GRAPH_FORWARD_UNKNOWN(Base)                                                                          \
    ::graph::HRESULT QueryInterface(::graph::REFIID id, void** out) override { return Base::QueryInterface(id, out); } \
    ::graph::ULONG AddRef() override { return Base::AddRef(); }                                                   \
    ::graph::ULONG Release() override { return Base::Release(); }

// The two counting operations only, for a class that adds interfaces:
//   class Source : public AsyncReaderFilter, public IFileSourceFilter {
//       GRAPH_FORWARD_REFS(AsyncReaderFilter)
//       HRESULT QueryInterface(REFIID id, void** out) override {
//           if (!out) return E_POINTER;
//           GRAPH_ANSWER(IFileSourceFilter)
//           return AsyncReaderFilter::QueryInterface(id, out);
//       }
//   };
#define GRAPH_FORWARD_REFS(Base)                                                                             \
    ::graph::ULONG AddRef() override { return Base::AddRef(); }                                                   \
    ::graph::ULONG Release() override { return Base::Release(); }

// In a QueryInterface override: answers interface I of this object.
#define GRAPH_ANSWER(I)                                                                                      \
    if (id == I::iid) {                                                                                      \
        *out = static_cast<I*>(this);                                                                        \
        AddRef();                                                                                            \
        return ::graph::S_OK;                                                                                \
    }

// The connection handshake common to both directions.
class BasePin : public IPin {
public:
    BasePin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, PinDirection direction);
    virtual ~BasePin();

    // IUnknown: references are the filter's. Answers IUnknown and IPin.
    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPin
    HRESULT Connect(IPin* receive_pin, const MediaType* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const MediaType& mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(MediaType* mt) override;
    HRESULT QueryPinInfo(PinInfo* info) override;
    HRESULT QueryDirection(PinDirection* direction) override;
    HRESULT QueryId(std::string* id) override;
    HRESULT QueryAccept(const MediaType& mt) override;
    HRESULT EnumMediaTypes(std::vector<MediaType>* types) override;
    // Segment bookkeeping; subclasses pass them on.
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // Hooks for the subclasses. Called under the pin's lock.
    // S_OK when the pin takes mt; any failure refuses it.
    virtual HRESULT CheckMediaType(const MediaType& mt) = 0;
    // The pin's type number position: S_OK, VFW_S_NO_MORE_ITEMS past the
    // last, E_INVALIDARG below 0. The default offers none.
    virtual HRESULT GetMediaType(int position, MediaType* mt);
    // Whether the pin can connect to peer at all (direction checked already).
    virtual HRESULT CheckConnect(IPin* peer);
    // The connection is agreed with mt; last chance to refuse.
    virtual HRESULT CompleteConnect(IPin* peer);
    // The connection goes (Disconnect or a refused attempt).
    virtual HRESULT BreakConnect();
    // The filter goes from stopped to paused, or back (connected pins only).
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    bool IsConnected() const { return static_cast<bool>(connected_); }
    IPin* GetConnected() const { return connected_.Get(); }
    const MediaType& CurrentMediaType() const { return mt_; }
    const std::string& Name() const { return name_; }
    PinDirection Direction() const { return direction_; }
    BaseFilter* Filter() const { return filter_; }
    bool IsStopped() const;
    REFERENCE_TIME SegmentStart() const { return segment_start_; }
    REFERENCE_TIME SegmentStop() const { return segment_stop_; }
    double SegmentRate() const { return segment_rate_; }

protected:
    // The connection's type changes under the filter lock, and mid-stream
    // (a size change) on the streaming thread; type_lock_ covers both.
    void SetType(const MediaType& mt);

    std::recursive_mutex* lock_;
    std::mutex type_lock_; // guards mt_'s writes and ConnectionMediaType
    MediaType mt_;

private:
    // The peer's direction, CheckConnect and the type; a refusal breaks the
    // half-made connection and gives the reason.
    HRESULT AcceptPeer(IPin* peer, const MediaType& mt);
    HRESULT AttemptConnection(IPin* receive_pin, const MediaType& mt);
    HRESULT TryTypes(IPin* receive_pin, const MediaType* pattern, const std::vector<MediaType>& types);

    BaseFilter* filter_;
    std::string name_;
    PinDirection direction_;
    ComPtr<IPin> connected_;
    REFERENCE_TIME segment_start_ = 0;
    REFERENCE_TIME segment_stop_ = INT64_MAX;
    double segment_rate_ = 1.0;
};

// A filter's state, its class and its graph. Pins are the subclass's,
// reported through GetPinCount and GetPin in a fixed order.
class BaseFilter : public IBaseFilter {
public:
    BaseFilter(const CLSID& clsid, std::string name);
    virtual ~BaseFilter();

    // IUnknown, counted here for the filter and its pins. Answers IUnknown
    // and IBaseFilter; subclasses add theirs and fall back to this.
    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IBaseFilter
    HRESULT GetClassID(CLSID* clsid) override;
    // Stop: Inactive on each connected pin, then stopped.
    HRESULT Stop() override;
    // From stopped: Active on each connected pin, then paused.
    HRESULT Pause() override;
    // From stopped pauses first; keeps start as the stream's start time.
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(uint32_t timeout_ms, FilterState* state) override;
    HRESULT EnumPins(std::vector<ComPtr<IPin>>* pins) override;
    HRESULT FindPin(const std::string& id, IPin** pin) override;
    HRESULT QueryFilterInfo(FilterInfo* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) override;
    // Keeps the clock; leaving the graph drops it.
    HRESULT SetSyncSource(IReferenceClock* clock) override;

    virtual int GetPinCount() = 0;
    // Pin n (0 = first), without a reference; null past the last.
    virtual BasePin* GetPin(int n) = 0;

    // Queues a graph event when the filter is in a graph; E_NOTIMPL otherwise.
    // Any thread; takes no filter lock.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

    std::recursive_mutex& FilterLock() { return lock_; }
    FilterState State() const { return state_.load(); }
    IFilterGraph* Graph() const { return graph_; }
    const std::string& FilterName() const { return name_; }
    REFERENCE_TIME StartTime() const { return start_.load(); }
    // The graph's clock, with a reference; null when none. Any thread; takes
    // no filter lock.
    ComPtr<IReferenceClock> Clock();

protected:
    std::recursive_mutex lock_; // the filter lock: state, connections, graph
    std::atomic<FilterState> state_{FilterState::stopped};

private:
    std::atomic<ULONG> refs_{1};
    CLSID clsid_;
    std::string name_;
    IFilterGraph* graph_ = nullptr;     // no reference: the graph owns the filter
    // The graph's, no reference. Atomic rather than under the filter lock:
    // streaming threads report through it while Stop holds that lock and
    // waits for them.
    std::atomic<IMediaEventSink*> sink_{nullptr};
    std::atomic<REFERENCE_TIME> start_{0};
    std::mutex clock_lock_; // guards clock_
    ComPtr<IReferenceClock> clock_;
};

// The push connection's sending side: an allocator agreed with the input
// pin, delivery of samples and of the stream notifications downstream.
class BaseOutputPin : public BasePin {
public:
    BaseOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name);

    // Answered E_UNEXPECTED: an output pin receives no stream notifications.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Fills in the allocator's buffer count and size for the connection.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) = 0;

    // The peer must be an input pin offering IMemInputPin; the allocator is
    // chosen here (the peer's, else one of our own).
    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // A free buffer of the connection's allocator; blocks until one is free
    // or the allocator is decommitted (VFW_E_NOT_COMMITTED). Streaming thread.
    HRESULT GetDeliveryBuffer(IMediaSample** sample);
    // Hands sample to the peer's Receive; VFW_E_NOT_CONNECTED. Streaming thread.
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    // Application thread (a seek).
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // A new type on a running connection (pictures of another size):
    // S_FALSE when the peer's QueryAccept refuses mt; a failure when the
    // allocator cannot give buffers of buffer_size bytes (the old ones stay);
    // else the buffers are at least that large and mt is the connection's
    // type. The caller attaches mt to the next sample it delivers, so that
    // the peer follows. Streaming thread; takes no filter lock.
    HRESULT ChangeMediaType(const MediaType& mt, long buffer_size);

protected:
    ComPtr<IMemAllocator> allocator_;
    ComPtr<IMemInputPin> input_;

private:
    // Keeps Active and Inactive apart from ChangeMediaType's new buffers.
    std::mutex commit_lock_;
    bool active_ = false; // between Active and Inactive
};

// The push connection's receiving side. Receive here only checks that
// samples may arrive; subclasses process them after calling it.
class BaseInputPin : public BasePin, public IMemInputPin {
public:
    BaseInputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name);

    HRESULT QueryInterface(REFIID id, void** out) override; // adds IMemInputPin
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    // IMemInputPin
    // A pool of our own when the output pin has none.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool read_only) override;
    // S_FALSE while flushing, VFW_E_WRONG_STATE while stopped, else S_OK.
    HRESULT Receive(IMediaSample* sample) override;

    // IPin stream notifications: flushing flag and end of stream flag. A
    // subclass passes them on downstream after calling these.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // The type a sample brings (its peer's ChangeMediaType) becomes the
    // connection's: S_OK with it in *mt, S_FALSE when the sample has none,
    // VFW_E_TYPE_NOT_ACCEPTED when CheckMediaType refuses it. Streaming
    // thread, from Receive.
    HRESULT TakeSampleType(IMediaSample* sample, MediaType* mt);

    bool IsFlushing() const { return flushing_.load(); }
    bool AtEndOfStream() const { return end_of_stream_.load(); }

protected:
    ComPtr<IMemAllocator> allocator_;

private:
    std::atomic<bool> flushing_{false};
    std::atomic<bool> end_of_stream_{false};
};

// True when candidate matches pattern's fields that are set (a null major,
// subtype or format type matches anything).
bool MatchesPartialType(const MediaType& candidate, const MediaType& pattern);

} // namespace graph
