// The graph's interfaces: pins, filters, samples and allocators, the pull
// reader, and the graph's own control, seeking and event interfaces.
//
// Times are REFERENCE_TIME: signed 64-bit counts of 100 ns. Texts are UTF-8.
// Unless a comment says otherwise an operation may be called on any thread,
// returns at once, and follows the usual result rules: E_POINTER for a null
// out pointer, S_OK on success, a negative code on failure.
//
// Threads of a running graph: the application thread builds the graph and
// changes its state; each source pin delivers on a streaming thread of its
// own (push pins) or is pulled by the downstream filter's thread (pull
// pins); graph events are posted to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/video/input/graph/com.h"
#include "plugins/video/input/graph/media_type.h"

namespace graph {

using REFERENCE_TIME = int64_t;
using LONG_PTR = intptr_t;

class IBaseFilter;
class IFilterGraph;
class IMemAllocator;
class IReferenceClock;

enum class PinDirection { input = 0, output = 1 };

enum class FilterState { stopped = 0, paused = 1, running = 2 };

struct PinInfo {
    IBaseFilter* filter = nullptr; // with a reference for the caller
    PinDirection direction = PinDirection::input;
    std::string name;
};

struct FilterInfo {
    std::string name;
    IFilterGraph* graph = nullptr; // with a reference for the caller; null outside a graph
};

// One end of a connection. Pins belong to their filter: their references
// are the filter's, so a pin keeps its filter alive.
class IPin : public IUnknown {
public:
    static constexpr IID iid{0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Output pins: connects to receive_pin, with mt when given (else each of
    // this pin's types, then each of the receiver's, until one is
    // accepted). VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED (filter not
    // stopped), VFW_E_NO_ACCEPTABLE_TYPES. Application thread.
    virtual HRESULT Connect(IPin* receive_pin, const MediaType* mt) = 0;
    // Input pins: accepts a connection from connector with mt, or refuses it
    // (VFW_E_TYPE_NOT_ACCEPTED). Called by the output pin's Connect.
    virtual HRESULT ReceiveConnection(IPin* connector, const MediaType& mt) = 0;
    // Breaks this side of the connection; S_FALSE when not connected. The
    // graph disconnects both sides.
    virtual HRESULT Disconnect() = 0;
    // The peer, with a reference; VFW_E_NOT_CONNECTED with *pin null.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    // The connection's type; VFW_E_NOT_CONNECTED when not connected.
    virtual HRESULT ConnectionMediaType(MediaType* mt) = 0;
    virtual HRESULT QueryPinInfo(PinInfo* info) = 0;
    virtual HRESULT QueryDirection(PinDirection* direction) = 0;
    // The pin's name as its identifier.
    virtual HRESULT QueryId(std::string* id) = 0;
    // S_OK when the pin could connect with mt, S_FALSE otherwise.
    virtual HRESULT QueryAccept(const MediaType& mt) = 0;
    // The types the pin offers, preferred first; may be empty.
    virtual HRESULT EnumMediaTypes(std::vector<MediaType>* types) = 0;
    // Streaming notifications, passed downstream on the streaming thread
    // (end of stream) or on the application thread (flushes, segments).
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

// Tells a graph's filters about graph events (EC_*). Streaming threads too.
class IMediaEventSink : public IUnknown {
public:
    static constexpr IID iid{0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IBaseFilter : public IUnknown {
public:
    static constexpr IID iid{0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    // State changes. Stop ends the streaming threads and returns when they
    // have ended; Pause starts them (a sink reaches paused when its first
    // sample arrives); Run starts the presentation at stream time `start`.
    // Application thread.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // The state; VFW_S_STATE_INTERMEDIATE when a transition has not
    // completed within timeout_ms (may block that long).
    virtual HRESULT GetState(uint32_t timeout_ms, FilterState* state) = 0;
    // The filter's pins in their order, each with a reference.
    virtual HRESULT EnumPins(std::vector<ComPtr<IPin>>* pins) = 0;
    // The pin whose identifier is id; VFW_E_NOT_FOUND.
    virtual HRESULT FindPin(const std::string& id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FilterInfo* info) = 0;
    // The graph tells the filter it joined (graph and name) or left (null).
    // The filter keeps the graph without a reference.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const std::string& name) = 0;
    // The clock the graph runs on (null: none, samples are shown as they
    // come); the filter keeps a reference. A filter that times nothing
    // answers E_NOTIMPL. Application thread, filter stopped or paused.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) {
        (void)clock;
        return E_NOTIMPL;
    }
};

// The time a graph runs on, in 100 ns; it never goes back. Any thread.
class IReferenceClock : public IUnknown {
public:
    static constexpr IID iid{0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

// The graph's choice of clock. Run starts the presentation at the clock's
// time then: a sample of stream time t is due when the clock reads that
// start plus t. Application thread.
class IMediaFilter : public IUnknown {
public:
    static constexpr IID iid{0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Hands the clock to every filter (null: none); later filters get it as
    // they join.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    // The clock with a reference; S_FALSE with null when none.
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
    // Runs the graph (pausing it first when stopped) with the presentation
    // starting at start on the clock: stream time 0 is due then.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
};

// One buffer of a stream with its times. Returned to its allocator when the
// last reference goes.
class IMediaSample : public IUnknown {
public:
    static constexpr IID iid{0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT GetPointer(uint8_t** buffer) = 0;
    // The buffer's capacity in bytes.
    virtual long GetSize() = 0;
    // Stream times in 100 ns; VFW_E_SAMPLE_TIME_NOT_SET when never set. A
    // start set without a stop reads with stop = start + 1.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Null start clears the times.
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0; // S_OK or S_FALSE
    virtual HRESULT SetSyncPoint(bool sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(bool preroll) = 0;
    virtual long GetActualDataLength() = 0;
    // E_INVALIDARG above the capacity.
    virtual HRESULT SetActualDataLength(long length) = 0;
    // A type change carried by this sample: S_OK with a copy, S_FALSE without.
    virtual HRESULT GetMediaType(MediaType* mt) = 0;
    virtual HRESULT SetMediaType(const MediaType* mt) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;
    // Media times (frame or byte counts); VFW_E_SAMPLE_TIME_NOT_SET when
    // never set.
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop) = 0;
    virtual HRESULT SetMediaTime(const int64_t* start, const int64_t* stop) = 0;
};

struct AllocatorProperties {
    long buffers = 0;
    long buffer_size = 0;
    long align = 1;
    long prefix = 0;
};

// A pool of samples. An output pin gets buffers from its connection's
// allocator, fills them, and delivers them.
class IMemAllocator : public IUnknown {
public:
    static constexpr IID iid{0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Asks for a pool; *actual gets what was granted. VFW_E_WRONG_STATE
    // while committed.
    virtual HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) = 0;
    virtual HRESULT GetProperties(AllocatorProperties* props) = 0;
    // Allocates the buffers; GetBuffer works from here until Decommit.
    virtual HRESULT Commit() = 0;
    // Wakes blocked GetBuffer calls with VFW_E_NOT_COMMITTED; buffers in use
    // are freed when they come back.
    virtual HRESULT Decommit() = 0;
    // A free sample with a reference, its times and flags cleared. Blocks
    // until one is free unless no_wait (then VFW_E_TIMEOUT). Streaming thread.
    virtual HRESULT GetBuffer(IMediaSample** sample, bool no_wait = false) = 0;
};

// The push connection's receiving side, offered by input pins.
class IMemInputPin : public IUnknown {
public:
    static constexpr IID iid{0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // The allocator the input pin proposes; the output pin may use it.
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    // The allocator chosen for the connection.
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool read_only) = 0;
    // One sample, on the streaming thread. S_OK: go on; S_FALSE: stop
    // delivering (flushing or stopped); a failure ends the stream.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
};

// The pull connection: an output pin that the downstream filter reads
// from at positions it chooses (a file or network source).
class IAsyncReader : public IUnknown {
public:
    static constexpr IID iid{0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Reads length bytes at position into buffer, blocking until done: S_OK
    // for all of them, S_FALSE with *read short at the end, a failure
    // (E_ABORT when aborted) otherwise. Any thread of the downstream filter.
    virtual HRESULT SyncRead(int64_t position, long length, uint8_t* buffer, long* read) = 0;
    // The total length and the length available now (equal for a
    // complete source; total 0 when it cannot be told). S_OK, or
    // VFW_S_ESTIMATED (0x00040260) when total is a guess.
    virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
    // Makes blocked and later reads fail until EndFlush.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

// Seeking, offered by the graph (for all its filters) and by the filters that
// can seek (the splitter, the subtitle source).
inline constexpr GUID TIME_FORMAT_NONE{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID TIME_FORMAT_FRAME{0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_BYTE{0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME{0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

enum SeekingCapabilities : uint32_t {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
};

enum SeekingFlags : uint32_t {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_PositioningBitsMask = 0x3,
};

class IMediaSeeking : public IUnknown {
public:
    static constexpr IID iid{0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
    virtual HRESULT GetCapabilities(uint32_t* caps) = 0;
    // S_OK when all of *caps are supported, S_FALSE when some are (then
    // *caps holds those), E_FAIL when none.
    virtual HRESULT CheckCapabilities(uint32_t* caps) = 0;
    // S_OK or S_FALSE.
    virtual HRESULT IsFormatSupported(const GUID& format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    // E_INVALIDARG for an unsupported format.
    virtual HRESULT SetTimeFormat(const GUID& format) = 0;
    // In the current time format.
    virtual HRESULT GetDuration(int64_t* duration) = 0;
    virtual HRESULT GetStopPosition(int64_t* stop) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
    // Either pointer may be null when its flags are AM_SEEKING_NoPositioning.
    virtual HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) = 0;
    virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
    // E_INVALIDARG for 0 and below.
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
};

// The graph's filter set and connections.
class IFilterGraph : public IUnknown {
public:
    static constexpr IID iid{0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Adds with a reference and tells the filter (JoinFilterGraph). A taken
    // name gets " 0001" (and so on) appended; an empty one becomes the
    // filter's own name. The graph's builder callback may refuse the filter
    // (its failure). Application thread, graph stopped.
    virtual HRESULT AddFilter(IBaseFilter* filter, const std::string& name) = 0;
    // Disconnects its pins, tells it, and drops the graph's reference.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The filters in the order they were added, each with a reference.
    virtual HRESULT EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) = 0;
    virtual HRESULT FindFilterByName(const std::string& name, IBaseFilter** filter) = 0;
    // Connects output to input with mt, or with the first type they agree on
    // when mt is null; no filter is inserted.
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const MediaType* mt) = 0;
    // Disconnects both ends of pin's connection.
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

// Adds the connections the builder works out itself.
class IGraphBuilder : public IFilterGraph {
public:
    using Base = IFilterGraph;
    static constexpr IID iid{0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // The builder's connect: direct with each type the pins offer. No filter
    // registry exists, so nothing is inserted; VFW_E_CANNOT_CONNECT.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
    // Connects output to the first unconnected input pin of the graph's
    // filters (other than output's own) that accepts it;
    // VFW_E_CANNOT_RENDER when none does.
    virtual HRESULT Render(IPin* output) = 0;
};

class IFilterGraph2 : public IGraphBuilder {
public:
    using Base = IGraphBuilder;
    static constexpr IID iid{0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
};

// State control of the whole graph.
class IMediaControl : public IUnknown {
public:
    static constexpr IID iid{0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Pauses the filters (sinks first), then starts them. S_FALSE when
    // some filter has not completed the transition yet (see GetState).
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops the filters, sinks first; returns when their threads ended.
    virtual HRESULT Stop() = 0;
    // The graph's state, waiting up to timeout_ms (a steady-clock deadline)
    // for transitions to complete: VFW_S_STATE_INTERMEDIATE when one has not.
    virtual HRESULT GetState(uint32_t timeout_ms, FilterState* state) = 0;
};

// Graph event codes.
inline constexpr long EC_COMPLETE = 0x01;
inline constexpr long EC_USERABORT = 0x02;
inline constexpr long EC_ERRORABORT = 0x03;
inline constexpr long EC_TIME = 0x04;
inline constexpr long EC_REPAINT = 0x05;
inline constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr long EC_PAUSED = 0x0E;
inline constexpr long EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr long EC_STATE_CHANGE = 0x32;

// The graph's event queue. Events queued by the filters (IMediaEventSink) are
// read on the main thread.
class IMediaEventEx : public IUnknown {
public:
    static constexpr IID iid{0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // The oldest event, waiting up to timeout_ms; E_ABORT when none came.
    virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, uint32_t timeout_ms) = 0;
    // Frees what an event's parameters own; call with GetEvent's values.
    virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
    // While set, each queued event posts notify to the main thread
    // (main_thread_callback_add); a posted call made before the notify was
    // cleared or replaced does not run it. Null clears.
    virtual HRESULT SetNotifyCallback(std::function<void()> notify) = 0;
};

// The native picture size of the graph's video renderer.
class IBasicVideo : public IUnknown {
public:
    static constexpr IID iid{0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT GetSourceWidth(long* width) = 0;
    virtual HRESULT GetSourceHeight(long* height) = 0;
};

// An object told of the site it sits in (the graph: its builder callback).
class IObjectWithSite : public IUnknown {
public:
    static constexpr IID iid{0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID iid, void** site) = 0;
};

// Asked by the graph about filters it selects and creates.
class IAMGraphBuilderCallback : public IUnknown {
public:
    static constexpr IID iid{0x4995F511, 0x9DDB, 0x4F12, {0xBD, 0x3B, 0xF0, 0x46, 0x11, 0x80, 0x7B, 0x79}};
    // A failure refuses the filter of class clsid.
    virtual HRESULT SelectedFilter(const CLSID& clsid) = 0;
    virtual HRESULT CreatedFilter(IBaseFilter* filter) = 0;
};

// Sources that open a location.
class IFileSourceFilter : public IUnknown {
public:
    static constexpr IID iid{0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Opens location (UTF-8); mt null for the filter's own type. May block.
    virtual HRESULT Load(const std::string& location, const MediaType* mt) = 0;
    // The location given to Load ("" before), and its type when mt is given.
    virtual HRESULT GetCurFile(std::string* location, MediaType* mt) = 0;
};

// Progress and abort of a source's open.
class IAMOpenProgress : public IUnknown {
public:
    static constexpr IID iid{0x8E1C39A1, 0xDE53, 0x11CF, {0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D}};
    virtual HRESULT QueryProgress(int64_t* total, int64_t* current) = 0;
    // Makes the running open and the reads that follow fail. Any thread.
    virtual HRESULT AbortOperation() = 0;
};

// Makes objects of one class (what a binary's class object offers).
class IClassFactory : public IUnknown {
public:
    static constexpr IID iid{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // outer must be null (objects are not aggregated): E_INVALIDARG.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
};

} // namespace graph
