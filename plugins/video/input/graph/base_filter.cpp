// The connection handshake of pins, the filter's state and graph
// membership, and both sides of the push connection.
#include "plugins/video/input/graph/base_filter.h"

#include "plugins/video/input/graph/allocator.h"

namespace graph {

// A null GUID in the pattern matches anything. A pattern with only a major type of video thus lets
// through video candidates of any subtype and format.
bool MatchesPartialType(const MediaType& candidate, const MediaType& pattern) {
    const GUID null{};
    if (pattern.majortype != null && pattern.majortype != candidate.majortype) return false;
    if (pattern.subtype != null && pattern.subtype != candidate.subtype) return false;
    if (pattern.formattype != null && pattern.formattype != candidate.formattype) return false;
    return true;
}

namespace {

// With all three GUIDs set there is nothing left to search for, so Connect tries just that type.
bool IsFullySpecified(const MediaType& mt) {
    const GUID null{};
    return mt.majortype != null && mt.subtype != null && mt.formattype != null;
}

} // namespace

// ---- BasePin

BasePin::BasePin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, PinDirection direction)
    : lock_(lock), filter_(filter), name_(std::move(name)), direction_(direction) {}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == IUnknown::iid || id == IPin::iid) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// A pin has no count of its own: a reference on it keeps the whole filter alive, and the filter's
// count alone decides when both go.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

bool BasePin::IsStopped() const { return filter_->State() == FilterState::stopped; }

// Runs on the pin that starts the connection, and needs it unconnected and its filter stopped. A
// complete type gets one attempt; a partial or null one leads to a search through both pins'
// lists.
HRESULT BasePin::Connect(IPin* receive_pin, const MediaType* mt) {
    if (!receive_pin) return E_POINTER;
    std::lock_guard g(*lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (mt && IsFullySpecified(*mt)) return AttemptConnection(receive_pin, *mt);

    // Our types first, then the receiver's, each filtered by the partial type.
    std::vector<MediaType> ours;
    // Takes the same lock again, which works because it is recursive.
    EnumMediaTypes(&ours);
    HRESULT hr = TryTypes(receive_pin, mt, ours);
    if (hr == S_OK) return S_OK;
    std::vector<MediaType> theirs;
    if (SUCCEEDED(receive_pin->EnumMediaTypes(&theirs))) {
        HRESULT hr2 = TryTypes(receive_pin, mt, theirs);
        if (hr2 == S_OK) return S_OK;
        // The generic "no acceptable types" from the second list does not cover a more telling
        // error from the first.
        if (hr2 != VFW_E_NO_ACCEPTABLE_TYPES) hr = hr2;
    }
    return hr;
}

// Returns S_OK for the first candidate that connects. If none does, the result is the last failure
// that was not a mere type refusal, or VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT BasePin::TryTypes(IPin* receive_pin, const MediaType* pattern, const std::vector<MediaType>& types) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const MediaType& candidate : types) {
        if (pattern && !MatchesPartialType(candidate, *pattern)) continue;
        const HRESULT hr = AttemptConnection(receive_pin, candidate);
        if (hr == S_OK) return S_OK;
        // A refusal of the peer itself ends the search; a refused type does not.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_INVALIDMEDIATYPE && FAILED(hr)) last = hr;
    }
    return last;
}

// The checks shared by both ends of a connection. CheckConnect may already store something about
// the peer, as BaseOutputPin does with input_, so a failure from there on calls BreakConnect.
HRESULT BasePin::AcceptPeer(IPin* peer, const MediaType& mt) {
    PinDirection peer_dir;
    if (FAILED(peer->QueryDirection(&peer_dir)) || peer_dir == direction_) return VFW_E_INVALID_DIRECTION;
    const HRESULT hr = CheckConnect(peer);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    // Compared with S_OK, because CheckMediaType may refuse with S_FALSE, which is not a failure
    // code.
    if (CheckMediaType(mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// The peer and type are set before ReceiveConnection, so a peer that asks back during the call
// sees the connection. The receiver completes its side first and ours follows, which for
// BaseOutputPin means the allocator is settled with a receiver that has already agreed.
HRESULT BasePin::AttemptConnection(IPin* receive_pin, const MediaType& mt) {
    HRESULT hr = AcceptPeer(receive_pin, mt);
    if (FAILED(hr)) return hr;
    connected_ = ComPtr<IPin>(receive_pin);
    SetType(mt);
    hr = receive_pin->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) hr = CompleteConnect(receive_pin);
    if (SUCCEEDED(hr)) return S_OK;
    // Undo both sides.
    receive_pin->Disconnect();
    // Our side is cleared whichever step failed, so the next candidate type starts from an
    // unconnected pin.
    connected_.Reset();
    SetType(MediaType{});
    BreakConnect();
    return hr;
}

// The receiving half, called from the other pin's AttemptConnection. It makes the same checks from
// its own point of view but does not call ReceiveConnection back.
HRESULT BasePin::ReceiveConnection(IPin* connector, const MediaType& mt) {
    if (!connector) return E_POINTER;
    std::lock_guard g(*lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = AcceptPeer(connector, mt);
    if (FAILED(hr)) return hr;
    connected_ = ComPtr<IPin>(connector);
    SetType(mt);
    hr = CompleteConnect(connector);
    // Undoes this side only; the connector sees the failure code and cleans up its own.
    if (FAILED(hr)) {
        connected_.Reset();
        SetType(MediaType{});
        BreakConnect();
    }
    return hr;
}

// Ends this side only, so the peer needs its own call. S_FALSE tells that there was nothing to
// end.
HRESULT BasePin::Disconnect() {
    std::lock_guard g(*lock_);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    if (!connected_) return S_FALSE;
    // Called while connected_ is still set, so an override can still reach the peer.
    BreakConnect();
    connected_.Reset();
    SetType(MediaType{});
    return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard g(*lock_);
    *pin = nullptr;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    *pin = connected_.Get();
    (*pin)->AddRef();
    return S_OK;
}

// The type has a lock of its own because ChangeMediaType sets it without holding the pin's lock.
// Where both are taken, the pin's lock comes first.
HRESULT BasePin::ConnectionMediaType(MediaType* mt) {
    if (!mt) return E_POINTER;
    std::lock_guard g(*lock_);
    if (!connected_) {
        *mt = MediaType{};
        return VFW_E_NOT_CONNECTED;
    }
    std::lock_guard t(type_lock_);
    *mt = mt_;
    return S_OK;
}

HRESULT BasePin::QueryPinInfo(PinInfo* info) {
    if (!info) return E_POINTER;
    info->filter = filter_;
    // This reference is for the receiver of the info, who must release it.
    filter_->AddRef();
    info->direction = direction_;
    info->name = name_;
    return S_OK;
}

HRESULT BasePin::QueryDirection(PinDirection* direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The id is the pin's name, the same string FindPin compares.
HRESULT BasePin::QueryId(std::string* id) {
    if (!id) return E_POINTER;
    *id = name_;
    return S_OK;
}

// Refusals of whatever kind are flattened to S_FALSE, so callers test for S_OK.
HRESULT BasePin::QueryAccept(const MediaType& mt) {
    std::lock_guard g(*lock_);
    return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(std::vector<MediaType>* types) {
    if (!types) return E_POINTER;
    std::lock_guard g(*lock_);
    types->clear();
    for (int i = 0;; ++i) {
        MediaType mt;
        // VFW_S_NO_MORE_ITEMS is a success code, so testing with SUCCEEDED would never end the
        // loop.
        if (GetMediaType(i, &mt) != S_OK) break;
        types->push_back(std::move(mt));
    }
    return S_OK;
}

// Only remembers the values; passing them downstream is done by DeliverNewSegment.
HRESULT BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segment_start_ = start;
    segment_stop_ = stop;
    segment_rate_ = rate;
    return S_OK;
}

void BasePin::SetType(const MediaType& mt) {
    std::lock_guard t(type_lock_);
    mt_ = mt;
}

// By default a pin proposes no types, and Connect then depends on those the other pin lists.
HRESULT BasePin::GetMediaType(int position, MediaType*) { return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS; }
// From here on these are hooks with nothing to do by default; subclasses override the ones they
// need.
HRESULT BasePin::CheckConnect(IPin*) { return S_OK; }
HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT BasePin::BreakConnect() { return S_OK; }
HRESULT BasePin::Active() { return S_OK; }
HRESULT BasePin::Inactive() { return S_OK; }

// ---- BaseFilter

BaseFilter::BaseFilter(const CLSID& clsid, std::string name) : clsid_(clsid), name_(std::move(name)) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == IUnknown::iid || id == IBaseFilter::iid) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG BaseFilter::AddRef() { return ++refs_; }

// The count is copied before the delete, since refs_ is gone with the object.
ULONG BaseFilter::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Each connected pin gets its Inactive call even if an earlier one failed, and the first failure
// is returned. The filter counts as stopped in either case, and only after the pins have ended.
HRESULT BaseFilter::Stop() {
    std::lock_guard g(lock_);
    HRESULT result = S_OK;
    if (state_ != FilterState::stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    state_ = FilterState::stopped;
    return result;
}

// Pins are started only when coming from stopped. From running just the state changes, as the pins
// are active already.
HRESULT BaseFilter::Pause() {
    std::lock_guard g(lock_);
    if (state_ == FilterState::stopped) {
        // Paused before the pins start, so that their threads see it.
        state_ = FilterState::paused;
        for (int i = 0; i < GetPinCount(); ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                // Stays paused on a failure, so that Stop ends the pins
                // started already.
                const HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    state_ = FilterState::paused;
    return S_OK;
}

// A stopped filter goes through Pause first, so pins are started in one place. Pause takes the
// filter lock again while it is held here.
HRESULT BaseFilter::Run(REFERENCE_TIME start) {
    std::lock_guard g(lock_);
    if (state_ == FilterState::stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Stored before the state changes, so that whoever sees running finds the new start time.
    start_ = start;
    state_ = FilterState::running;
    return S_OK;
}

// The timeout is ignored and nothing is waited for.
HRESULT BaseFilter::GetState(uint32_t, FilterState* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

// Each entry holds a reference, which keeps the filter alive as long as the list does. Positions
// where GetPin gives null are left out.
HRESULT BaseFilter::EnumPins(std::vector<ComPtr<IPin>>* pins) {
    if (!pins) return E_POINTER;
    std::lock_guard g(lock_);
    pins->clear();
    for (int i = 0; i < GetPinCount(); ++i)
        if (BasePin* pin = GetPin(i)) pins->emplace_back(pin);
    return S_OK;
}

// The pin comes back with a reference for the caller, and *pin stays null if no name matches.
HRESULT BaseFilter::FindPin(const std::string& id, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    std::lock_guard g(lock_);
    for (int i = 0; i < GetPinCount(); ++i) {
        BasePin* p = GetPin(i);
        if (p && p->Name() == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FilterInfo* info) {
    if (!info) return E_POINTER;
    std::lock_guard g(lock_);
    info->name = name_;
    info->graph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

// The clock has a separate lock, so Clock can be called while another thread is inside Stop or
// Pause with the filter lock.
HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard g(clock_lock_);
    clock_ = ComPtr<IReferenceClock>(clock);
    return S_OK;
}

// Returns a counted pointer made under the lock, so the clock stays valid for the caller even if
// SetSyncSource replaces it right after.
ComPtr<IReferenceClock> BaseFilter::Clock() {
    std::lock_guard g(clock_lock_);
    return clock_;
}

// A null graph means leaving: the clock and the sink are dropped while the filter keeps its name.
HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, const std::string& name) {
    std::lock_guard g(lock_);
    if (!graph) SetSyncSource(nullptr);
    graph_ = graph;
    IMediaEventSink* sink = nullptr;
    if (graph) {
        name_ = name;
        // The sink is the graph object itself; no reference is kept.
        if (ComPtr<IMediaEventSink> s = Query<IMediaEventSink>(graph)) sink = s.Get();
    }
    sink_ = sink;
    return S_OK;
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    // Read once, so the null test and the call use the same pointer even if the filter leaves the
    // graph meanwhile.
    IMediaEventSink* sink = sink_.load();
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

// ---- BaseOutputPin

BaseOutputPin::BaseOutputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name)
    : BasePin(filter, lock, std::move(name), PinDirection::output) {}

// These three travel downstream and arrive at input pins; an output pin sends them with the
// Deliver methods.
HRESULT BaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT BaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT BaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// Keeps the peer's input interface for the whole connection. BreakConnect drops it again if a
// later step fails.
HRESULT BaseOutputPin::CheckConnect(IPin* peer) {
    input_ = Query<IMemInputPin>(peer);
    return input_ ? S_OK : E_NOINTERFACE;
}

// Takes the allocator the input pin offers, or makes one, sizes it by DecideBufferSize and tells
// the input which one is used. allocator_ is set only after all of this succeeded. The buffers
// themselves come with the Commit in Active.
HRESULT BaseOutputPin::CompleteConnect(IPin*) {
    if (!input_) return E_NOINTERFACE;
    ComPtr<IMemAllocator> allocator;
    if (FAILED(input_->GetAllocator(allocator.Put())) || !allocator) allocator = MakeObject<MemAllocator>();
    AllocatorProperties request;
    HRESULT hr = DecideBufferSize(allocator.Get(), &request);
    if (FAILED(hr)) return hr;
    AllocatorProperties actual;
    hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    hr = input_->NotifyAllocator(allocator.Get(), false);
    if (FAILED(hr)) return hr;
    allocator_ = allocator;
    return S_OK;
}

HRESULT BaseOutputPin::BreakConnect() {
    // Decommitted before it is let go, so a thread waiting in GetDeliveryBuffer is woken and gets
    // an error.
    if (allocator_) allocator_->Decommit();
    allocator_.Reset();
    input_.Reset();
    return S_OK;
}

// commit_lock_ keeps this apart from a buffer change in ChangeMediaType, which reads active_ to
// decide whether to commit again.
HRESULT BaseOutputPin::Active() {
    std::lock_guard c(commit_lock_);
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    active_ = true;
    return allocator_->Commit();
}

// Lowering active_ under the lock stops a running ChangeMediaType from reviving the pool after a
// Stop.
HRESULT BaseOutputPin::Inactive() {
    std::lock_guard c(commit_lock_);
    active_ = false;
    return allocator_ ? allocator_->Decommit() : S_OK;
}

// Blocks until a sample is free or the allocator is decommitted. The sample comes with one
// reference that the caller must release.
HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* sample) {
    if (!input_) return VFW_E_NOT_CONNECTED;
    return input_->Receive(sample);
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    IPin* peer = GetConnected();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    IPin* peer = GetConnected();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    IPin* peer = GetConnected();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Recorded on this pin first, so the segment is kept even if no peer is connected.
    NewSegment(start, stop, rate);
    IPin* peer = GetConnected();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// Switches the type on a live connection. S_FALSE means that the peer refused and nothing changed;
// on success the pool's buffers hold at least buffer_size bytes.
HRESULT BaseOutputPin::ChangeMediaType(const MediaType& mt, long buffer_size) {
    IPin* peer = GetConnected();
    if (!peer || !allocator_) return VFW_E_NOT_CONNECTED;
    if (peer->QueryAccept(mt) != S_OK) return S_FALSE;
    // Not under the filter lock: the streaming thread may hold locks of its
    // own filter that the application thread takes inside the filter lock.
    std::lock_guard c(commit_lock_);
    AllocatorProperties props;
    HRESULT hr = allocator_->GetProperties(&props);
    if (FAILED(hr)) return hr;
    // Buffers only grow. With 4096 in place, a wish for 8192 rebuilds the pool and one for 2048
    // leaves it alone.
    if (props.buffer_size < buffer_size) {
        // Needed because SetProperties refuses a committed pool.
        allocator_->Decommit();
        AllocatorProperties request = props, actual;
        request.buffer_size = buffer_size;
        hr = allocator_->SetProperties(request, &actual);
        if (SUCCEEDED(hr) && actual.buffer_size < buffer_size) hr = E_FAIL;
        // Puts the old properties back, so the Commit below restores a pool the current type can
        // still use.
        if (FAILED(hr)) allocator_->SetProperties(props, &actual);
        // A Stop in between decommitted for good: the new buffers wait for
        // the next Pause.
        if (active_) {
            const HRESULT committed = allocator_->Commit();
            // An earlier failure keeps its code; the result of the Commit counts only if all went
            // well before.
            if (SUCCEEDED(hr)) hr = committed;
        }
        if (FAILED(hr)) return hr;
    }
    // Set last, so a failed change leaves the pin with its old type.
    SetType(mt);
    return S_OK;
}

// ---- BaseInputPin

BaseInputPin::BaseInputPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name)
    : BasePin(filter, lock, std::move(name), PinDirection::input) {}

HRESULT BaseInputPin::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == IMemInputPin::iid) {
        *out = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return BasePin::QueryInterface(id, out);
}

// Made on the first request and handed out again until NotifyAllocator puts another in its place
// or the connection ends.
HRESULT BaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard g(*lock_);
    if (!allocator_) allocator_ = MakeObject<MemAllocator>();
    *allocator = allocator_.Get();
    (*allocator)->AddRef();
    return S_OK;
}

// Replaces the allocator offered by GetAllocator with the one the output pin chose, often the
// same. The read-only flag is not used.
HRESULT BaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool) {
    if (!allocator) return E_POINTER;
    std::lock_guard g(*lock_);
    allocator_ = ComPtr<IMemAllocator>(allocator);
    return S_OK;
}

// Does only the checks that come before the data; S_OK tells an override that it may process the
// sample. Flushing is tested before the end mark, so samples arriving during a flush get S_FALSE
// even after the end of the stream.
HRESULT BaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;
    if (end_of_stream_) return VFW_E_WRONG_STATE;
    return S_OK;
}

// Takes over a format change that arrives with a sample. S_FALSE means the sample brought no type,
// and a refused type leaves the current one in force.
HRESULT BaseInputPin::TakeSampleType(IMediaSample* sample, MediaType* mt) {
    MediaType brought;
    if (sample->GetMediaType(&brought) != S_OK) return S_FALSE;
    std::lock_guard g(*lock_);
    if (CheckMediaType(brought) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    SetType(brought);
    if (mt) *mt = std::move(brought);
    return S_OK;
}

// After this, Receive refuses samples until EndFlush or Inactive clears the mark. During a flush
// the notice is ignored, as it belongs to data being thrown away.
HRESULT BaseInputPin::EndOfStream() {
    if (flushing_) return S_FALSE;
    end_of_stream_ = true;
    return S_OK;
}

HRESULT BaseInputPin::BeginFlush() {
    flushing_ = true;
    return S_OK;
}

HRESULT BaseInputPin::EndFlush() {
    // Cleared before flushing_ is lowered; the other way round, a sample arriving in between would
    // be refused because of the old end mark.
    end_of_stream_ = false;
    flushing_ = false;
    return S_OK;
}

HRESULT BaseInputPin::CheckConnect(IPin*) { return S_OK; }

HRESULT BaseInputPin::BreakConnect() {
    // The next connection negotiates an allocator from the start instead of inheriting this one.
    allocator_.Reset();
    return S_OK;
}

// Clears both marks, so a filter stopped at the end of the stream or during a flush accepts
// samples after the next Pause.
HRESULT BaseInputPin::Inactive() {
    end_of_stream_ = false;
    flushing_ = false;
    return S_OK;
}

} // namespace graph
