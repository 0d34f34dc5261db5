// The filter graph: its filters and connections, state changes, seeking
// across its filters, and the event queue read on the main thread.
#include "plugins/video/input/graph/filter_graph.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "sdk/threads/main_thread_calls.h"

namespace graph {

namespace {

// Holds a set of filters, wires their pins together, starts and stops them as one, seeks them
// together and queues their events. Filters, clock and run state sit behind lock_, which is
// recursive because methods call one another while holding it: Run calls Pause, RemoveFilter calls
// Disconnect. Events have their own event_lock_, so a Notify from another thread does not wait for
// a state change to finish. State changes walk the list from SinksFirst. Run() works out start_
// from the clock, paused_at_ and restart_, RunFrom hands it to the filters, and SetPositions
// either sets restart_ or runs the filters again at a new start.
ComPtr<IBaseFilter> PinFilter(IPin* pin) {
    PinInfo info;
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return nullptr;
    // Attach takes over the reference QueryPinInfo put into info.filter; taking another one here
    // would leak the filter.
    return ComPtr<IBaseFilter>::Attach(info.filter);
}

} // namespace

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() {
    // Stopping comes first so that no pin is disconnected while its filter is still streaming.
    Stop();
    // Dropping the callback makes calls already posted by Notify find their weak pointer expired.
    SetNotifyCallback(nullptr);
    // Both ends of a connection belong to filters in this list, so disconnecting every listed pin
    // reaches both sides without looking up peers.
    for (auto& [filter, name] : filters_) {
        std::vector<ComPtr<IPin>> pins;
        if (SUCCEEDED(filter->EnumPins(&pins)))
            for (auto& pin : pins) pin->Disconnect();
    }
    // The filters may outlive the graph through references held elsewhere, so they are told to
    // forget it before it goes away.
    for (auto& [filter, name] : filters_) filter->JoinFilterGraph(nullptr, "");
    filters_.clear();
}

// Returns the wanted name if it is free, otherwise the first free numbered variant. With "Mux" and
// "Mux 0001" taken, another "Mux" becomes "Mux 0002". The caller holds lock_, so the name stays
// free until it is stored.
std::string FilterGraph::UniqueName(const std::string& wanted) {
    auto taken = [&](const std::string& n) {
        return std::any_of(filters_.begin(), filters_.end(), [&](auto& e) { return e.second == n; });
    };
    if (!taken(wanted)) return wanted;
    for (int i = 1;; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", i);
        if (!taken(wanted + suffix)) return wanted + suffix;
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const std::string& name) {
    if (!filter) return E_POINTER;
    std::lock_guard g(lock_);
    // A filter added later would have missed the Pause and Run calls the others already received.
    if (state_ != FilterState::stopped) return VFW_E_NOT_STOPPED;
    for (auto& e : filters_)
        if (e.first.Get() == filter) return E_INVALIDARG;
    std::string wanted = name;
    if (wanted.empty()) {
        FilterInfo info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            wanted = info.name;
            // QueryFilterInfo hands out a reference to the graph the filter is in; only the name
            // is wanted here, so that reference is given back.
            if (info.graph) info.graph->Release();
        }
    }
    const std::string unique = UniqueName(wanted);
    // The filter is told its final name and may refuse to join; it is listed only after it
    // accepts, so a refusal leaves filters_ unchanged.
    const HRESULT hr = filter->JoinFilterGraph(this, unique);
    if (FAILED(hr)) return hr;
    // SetSyncSource reaches only the filters present at the time, so a later arrival gets the
    // current clock here.
    if (clock_) filter->SetSyncSource(clock_.Get());
    filters_.emplace_back(ComPtr<IBaseFilter>(filter), unique);
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    std::lock_guard g(lock_);
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& e) { return e.first.Get() == filter; });
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    // Keeps the filter alive past the erase below, which may drop the last other reference while
    // the caller's raw pointer is still in use.
    ComPtr<IBaseFilter> keep = it->first;
    std::vector<ComPtr<IPin>> pins;
    // Goes through the graph's Disconnect, not the pin's own, because the peer belongs to a filter
    // that stays and has to be released too.
    if (SUCCEEDED(filter->EnumPins(&pins)))
        for (auto& pin : pins) Disconnect(pin.Get());
    filter->JoinFilterGraph(nullptr, "");
    filters_.erase(it);
    return S_OK;
}

// Replaces the vector's contents with references of its own, so the caller can walk it without the
// lock while the graph changes.
HRESULT FilterGraph::EnumFilters(std::vector<ComPtr<IBaseFilter>>* filters) {
    if (!filters) return E_POINTER;
    std::lock_guard g(lock_);
    filters->clear();
    for (auto& e : filters_) filters->push_back(e.first);
    return S_OK;
}

// Compares with the name AddFilter stored, which may carry a number the caller never asked for. On
// success the caller owns a reference; otherwise *filter is null.
HRESULT FilterGraph::FindFilterByName(const std::string& name, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    std::lock_guard g(lock_);
    for (auto& e : filters_)
        if (e.second == name) {
            *filter = e.first.Get();
            (*filter)->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const MediaType* mt) {
    if (!output || !input) return E_POINTER;
    std::lock_guard g(lock_);
    // Both pins must belong to listed filters. The destructor relies on this to undo every
    // connection by walking filters_.
    for (IPin* pin : {output, input}) {
        ComPtr<IBaseFilter> owner = PinFilter(pin);
        if (!owner || std::none_of(filters_.begin(), filters_.end(), [&](auto& e) { return e.first == owner; }))
            return VFW_E_NOT_IN_GRAPH;
    }
    PinDirection dir;
    // Pins passed in the wrong order are caught here, before either of them is asked to connect.
    if (FAILED(output->QueryDirection(&dir)) || dir != PinDirection::output) return VFW_E_INVALID_DIRECTION;
    return output->Connect(input, mt);
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    std::lock_guard g(lock_);
    ComPtr<IPin> peer;
    // The peer has to be read first, since the pin no longer knows it once disconnected. If the
    // pin refuses to disconnect, the peer is left alone and both ends stay connected.
    pin->ConnectedTo(peer.Put());
    const HRESULT hr = pin->Disconnect();
    if (FAILED(hr)) return hr;
    if (peer) peer->Disconnect();
    return hr;
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) { return ConnectDirect(output, input, nullptr); }

// Tries the free input pins of the other filters in the order the filters were added and stops at
// the first that accepts. It makes direct connections only and inserts no filter in between.
HRESULT FilterGraph::Render(IPin* output) {
    if (!output) return E_POINTER;
    std::lock_guard g(lock_);
    ComPtr<IBaseFilter> own = PinFilter(output);
    // The loop runs over a copy because lock_ is recursive: a filter that calls back into the
    // graph while connecting could otherwise change the list under the iteration.
    const auto filters = filters_;
    for (auto& [filter, name] : filters) {
        if (filter == own) continue;
        std::vector<ComPtr<IPin>> pins;
        if (FAILED(filter->EnumPins(&pins))) continue;
        for (auto& pin : pins) {
            PinDirection dir;
            ComPtr<IPin> peer;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PinDirection::input) continue;
            if (pin->ConnectedTo(peer.Put()) == S_OK) continue;
            if (SUCCEEDED(ConnectDirect(output, pin.Get(), nullptr))) return S_OK;
        }
    }
    return VFW_E_CANNOT_RENDER;
}

// Follows connected output pins downstream, so the result does not depend on the order of adding:
// source to decoder to renderer comes out as renderer, decoder, source. Starting sinks first means
// a filter is ready before anything feeds it. Callers hold lock_.
std::vector<ComPtr<IBaseFilter>> FilterGraph::SinksFirst() {
    std::vector<ComPtr<IBaseFilter>> order;
    std::set<IBaseFilter*> visited;
    // Post-order over the downstream filters: each filter after all it feeds.
    std::function<void(const ComPtr<IBaseFilter>&)> visit = [&](const ComPtr<IBaseFilter>& f) {
        // A filter reached along two branches is listed once, and a loop in the connections ends
        // here instead of recursing forever.
        if (!visited.insert(f.Get()).second) return;
        std::vector<ComPtr<IPin>> pins;
        if (SUCCEEDED(f->EnumPins(&pins)))
            for (auto& pin : pins) {
                PinDirection dir;
                ComPtr<IPin> peer;
                if (FAILED(pin->QueryDirection(&dir)) || dir != PinDirection::output) continue;
                if (pin->ConnectedTo(peer.Put()) != S_OK) continue;
                if (ComPtr<IBaseFilter> down = PinFilter(peer.Get())) visit(down);
            }
        order.push_back(f);
    };
    for (auto& e : filters_) visit(e.first);
    return order;
}

namespace {

// Without a clock the time is 0, which makes the pause arithmetic in Run() add nothing to start_.
REFERENCE_TIME ClockTime(const ComPtr<IReferenceClock>& clock) {
    REFERENCE_TIME now = 0;
    if (clock) clock->GetTime(&now);
    return now;
}

} // namespace

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard g(lock_);
    // start_ is a time on the present clock and would mean nothing on another one while the
    // filters are running.
    if (state_ == FilterState::running) return VFW_E_NOT_STOPPED;
    clock_ = ComPtr<IReferenceClock>(clock);
    for (auto& e : filters_) e.first->SetSyncSource(clock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard g(lock_);
    *clock = clock_.Get();
    // Having no clock is not an error: the caller gets null and S_FALSE, and has nothing to
    // release.
    if (!clock_) return S_FALSE;
    clock_->AddRef();
    return S_OK;
}

HRESULT FilterGraph::Run(REFERENCE_TIME start) {
    std::lock_guard g(lock_);
    // Filters pass through paused on the way to running. Pause may answer S_FALSE while they are
    // still getting ready; that counts as success and the run goes on.
    if (state_ == FilterState::stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    start_ = start;
    // An explicit start is kept as the base for a later pause and Run(), which then resumes from
    // it.
    restart_ = false;
    return RunFrom();
}

HRESULT FilterGraph::RunFrom() {
    for (auto& f : SinksFirst()) {
        const HRESULT hr = f->Run(start_);
        if (FAILED(hr)) return hr;
    }
    state_ = FilterState::running;
    FilterState s;
    // The zero timeout only polls. S_FALSE tells the caller the run was accepted but some filter
    // has not arrived yet.
    return GetState(0, &s) == VFW_S_STATE_INTERMEDIATE ? S_FALSE : S_OK;
}

HRESULT FilterGraph::Pause() {
    std::lock_guard g(lock_);
    // The time is taken before the filters are paused, and only when leaving running. A second
    // Pause must not move the mark, or the pause would be counted too short.
    if (state_ == FilterState::running) paused_at_ = ClockTime(clock_);
    HRESULT result = S_OK;
    for (auto& f : SinksFirst()) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) result = S_FALSE;
    }
    state_ = FilterState::paused;
    FilterState s;
    if (GetState(0, &s) == VFW_S_STATE_INTERMEDIATE) result = S_FALSE;
    return result;
}

HRESULT FilterGraph::Run() {
    std::lock_guard g(lock_);
    if (state_ == FilterState::stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
        // Coming from stopped, whatever start_ and paused_at_ hold belongs to an earlier run and
        // must not be carried on.
        restart_ = true;
    }
    if (state_ == FilterState::running) return S_OK;
    // A run after a pause goes on where the pause stopped the presentation;
    // after a stop or a seek the streams count from 0 again.
    const REFERENCE_TIME now = ClockTime(clock_);
    // Moves the start forward by the length of the pause. With start_ 1000, paused at 5000 and now
    // 8000, the new start is 4000, so the stream time is 4000 both before and after the pause.
    start_ = restart_ ? now : start_ + (now - paused_at_);
    restart_ = false;
    return RunFrom();
}

// One filter's failure does not keep the others from being stopped. The first failure is returned,
// and the graph counts as stopped either way.
HRESULT FilterGraph::Stop() {
    std::lock_guard g(lock_);
    HRESULT result = S_OK;
    for (auto& f : SinksFirst()) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    state_ = FilterState::stopped;
    return result;
}

HRESULT FilterGraph::GetState(uint32_t timeout_ms, FilterState* state) {
    if (!state) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        // The lock covers just the copy, so an application waiting with a timeout does not hold up
        // other callers. RunFrom and Pause call in with the lock already held and therefore pass
        // 0.
        std::lock_guard g(lock_);
        *state = state_;
        for (auto& e : filters_) filters.push_back(e.first);
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    HRESULT result = S_OK;
    for (auto& f : filters) {
        // All filters share one deadline: of 100 ms, if the first takes 70, the next gets 30. Once
        // the time is used up the rest are polled with 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        FilterState fs;
        const HRESULT hr = f->GetState(static_cast<uint32_t>(std::max<int64_t>(left, 0)), &fs);
        if (FAILED(hr)) return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    }
    return result;
}

// The lock is released on return, so the seeking calls on the filters run without it. The list
// keeps the order of adding, which makes the earliest added seeking filter the one that positions
// and rate are read from.
std::vector<ComPtr<IMediaSeeking>> FilterGraph::SeekingFilters() {
    std::lock_guard g(lock_);
    std::vector<ComPtr<IMediaSeeking>> out;
    for (auto& e : filters_)
        if (ComPtr<IMediaSeeking> s = e.first.As<IMediaSeeking>()) out.push_back(s);
    return out;
}

HRESULT FilterGraph::GetCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    *caps = 0;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    // Starts with all bits set so that the first filter's bits pass through. A filter that cannot
    // answer counts as having none, which clears the whole result.
    uint32_t all = ~0u;
    for (auto& s : seekers) {
        uint32_t c = 0;
        if (FAILED(s->GetCapabilities(&c))) c = 0;
        all &= c;
    }
    *caps = all;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    uint32_t have = 0;
    const HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr)) return hr;
    const uint32_t wanted = *caps;
    *caps = wanted & have;
    // Asking for 0x3 where the filters share 0x1 gives 0x1 and S_FALSE; sharing neither bit gives
    // E_FAIL. Asking for nothing is S_OK.
    if (*caps == wanted) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT FilterGraph::SetTimeFormat(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(int64_t* duration) {
    if (!duration) return E_POINTER;
    *duration = 0;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    // A filter that cannot tell its duration is passed over; the call fails only if none of them
    // can.
    HRESULT result = E_FAIL;
    for (auto& s : seekers) {
        int64_t d = 0;
        if (SUCCEEDED(s->GetDuration(&d))) {
            *duration = std::max(*duration, d);
            result = S_OK;
        }
    }
    return result;
}

HRESULT FilterGraph::GetStopPosition(int64_t* stop) {
    if (!stop) return E_POINTER;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    return seekers.front()->GetStopPosition(stop);
}

HRESULT FilterGraph::GetCurrentPosition(int64_t* current) {
    if (!current) return E_POINTER;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    return seekers.front()->GetCurrentPosition(current);
}

HRESULT FilterGraph::SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) {
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (auto& s : seekers) {
        // Each filter gets the caller's values; the first one's answer is kept.
        int64_t c = current ? *current : 0, t = stop ? *stop : 0;
        const HRESULT hr = s->SetPositions(current ? &c : nullptr, current_flags, stop ? &t : nullptr, stop_flags);
        // The remaining filters are still seeked after a failure, and the first failure is what
        // the caller sees.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // A call that changes only the stop position leaves the presentation start as it was.
    if ((current_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning) {
        // The seeked streams count from 0 again: so does the presentation.
        std::lock_guard g(lock_);
        // When not running, the new start can wait for the next Run(). A running graph has no such
        // call coming, so its filters are run again at once.
        if (state_ != FilterState::running) {
            restart_ = true;
        } else if (clock_) {
            start_ = ClockTime(clock_);
            for (auto& f : SinksFirst()) f->Run(start_);
        }
    }
    return result;
}

HRESULT FilterGraph::GetPositions(int64_t* current, int64_t* stop) {
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    return seekers.front()->GetPositions(current, stop);
}

HRESULT FilterGraph::SetRate(double rate) {
    // Neither standing still nor playing backwards is offered through the rate.
    if (rate <= 0) return E_INVALIDARG;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (auto& s : seekers) {
        const HRESULT hr = s->SetRate(rate);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    const auto seekers = SeekingFilters();
    if (seekers.empty()) return E_NOTIMPL;
    return seekers.front()->GetRate(rate);
}

HRESULT FilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, uint32_t timeout_ms) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock g(event_lock_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The queue is checked before waiting, so a timeout of 0 still returns an event already there.
    // The check is repeated on each wake-up, since another reader may have taken the event.
    if (!event_arrived_.wait_until(g, deadline, [&] { return !events_.empty(); })) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    const Event e = events_.front();
    events_.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

// No event code of this graph carries an owned parameter.
HRESULT FilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyCallback(std::function<void()> notify) {
    std::lock_guard g(event_lock_);
    // Storing a new shared pointer drops the old one, which expires the weak pointers in calls
    // already posted. An empty function is kept as null, so Notify posts nothing for it.
    notify_ = notify ? std::make_shared<std::function<void()>>(std::move(notify)) : nullptr;
    return S_OK;
}

// Queues the event before posting, so the callback can find it with GetEvent. The post is made
// after event_lock_ is released, because the callback may take that lock itself.
HRESULT FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    std::weak_ptr<std::function<void()>> target;
    {
        std::lock_guard g(event_lock_);
        events_.push_back({code, param1, param2});
        event_arrived_.notify_all();
        target = notify_;
    }
    // A call posted before the notify was cleared or replaced finds it gone.
    if (!target.expired())
        tlyn::postToMainThread([target] {
            if (auto notify = target.lock()) (*notify)();
        });
    return S_OK;
}

HRESULT FilterGraph::SetSite(IUnknown* site) {
    std::lock_guard g(lock_);
    site_ = ComPtr<IUnknown>(site);
    return S_OK;
}

HRESULT FilterGraph::GetSite(REFIID iid, void** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    std::lock_guard g(lock_);
    if (!site_) return E_FAIL;
    return site_->QueryInterface(iid, site);
}

// Takes the first filter that has no outputs and whose first input is connected with video. That
// filter settles the answer: if its format cannot be read the search does not go on to another.
HRESULT FilterGraph::RendererFormat(VideoFormat* format) {
    std::vector<ComPtr<IBaseFilter>> filters;
    EnumFilters(&filters);
    for (auto& f : filters) {
        std::vector<ComPtr<IPin>> pins;
        if (FAILED(f->EnumPins(&pins))) continue;
        ComPtr<IPin> first_input;
        bool has_output = false;
        for (auto& pin : pins) {
            PinDirection dir;
            if (FAILED(pin->QueryDirection(&dir))) continue;
            if (dir == PinDirection::output) has_output = true;
            if (dir == PinDirection::input && !first_input) first_input = pin;
        }
        MediaType mt;
        if (has_output || !first_input || first_input->ConnectionMediaType(&mt) != S_OK) continue;
        if (mt.majortype != MEDIATYPE_Video) continue;
        return mt.GetFormat(FORMAT_VideoInfo, *format) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    return VFW_E_NOT_CONNECTED;
}

// Asks the connection anew on each call, so the answer follows a reconnection with another size.
// *width is written only on success.
HRESULT FilterGraph::GetSourceWidth(long* width) {
    if (!width) return E_POINTER;
    VideoFormat f;
    const HRESULT hr = RendererFormat(&f);
    if (FAILED(hr)) return hr;
    *width = f.width;
    return S_OK;
}

HRESULT FilterGraph::GetSourceHeight(long* height) {
    if (!height) return E_POINTER;
    VideoFormat f;
    const HRESULT hr = RendererFormat(&f);
    if (FAILED(hr)) return hr;
    *height = f.height;
    return S_OK;
}

ComPtr<IFilterGraph2> CreateFilterGraph() { return MakeObject<FilterGraph>(); }

} // namespace graph
