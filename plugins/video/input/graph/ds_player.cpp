// The video player's layers: the chain's stages and teardown, the
// innermost layer's graph services, and the graph events and commands.
#include "plugins/video/input/graph/ds_player.h"

#include <algorithm>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filter_graph.h"

namespace graph {

// ---- DsPlayerBase::Context

void DsPlayerBase::Context::AddUnconnectedOutputPins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    if (!filter || FAILED(filter->EnumPins(&pins))) return;
    for (auto& pin : pins) {
        PinDirection dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PinDirection::output) continue;
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.Put()) != VFW_E_NOT_CONNECTED) continue;
        MediaType mt;
        if (FAILED(DsPreferredMediaType(pin.Get(), &mt))) continue;
        if (mt.majortype == MEDIATYPE_Video)
            video.push_back(pin);
        else if (mt.majortype == MEDIATYPE_Audio)
            audio.push_back(pin);
        else if (mt.majortype == MEDIATYPE_Text || mt.majortype == MEDIATYPE_Subtitle)
            subtitles.push_back(pin);
        else
            other.push_back(pin);
    }
}

// ---- DsPlayerBase

DsPlayerBase::DsPlayerBase(std::shared_ptr<DsPlayerBase> next) : next_(std::move(next)) {}

DsPlayerBase::~DsPlayerBase() = default;

void DsPlayerBase::Close() {
    graph_.Reset();
    if (next_) next_->Close();
    context_.reset();
}

HRESULT DsPlayerBase::Stage2(const std::string& location) { return next_ ? next_->Stage2(location) : S_OK; }
HRESULT DsPlayerBase::Stage3(const std::string& location, const std::shared_ptr<DsStartCancel>& cancel) {
    return next_ ? next_->Stage3(location, cancel) : E_NOTIMPL;
}
HRESULT DsPlayerBase::Stage4() { return next_ ? next_->Stage4() : E_NOTIMPL; }
HRESULT DsPlayerBase::Stage5() { return next_ ? next_->Stage5() : E_NOTIMPL; }
HRESULT DsPlayerBase::Stage6() { return next_ ? next_->Stage6() : E_NOTIMPL; }
HRESULT DsPlayerBase::Stage7() { return next_ ? next_->Stage7() : S_OK; }
HRESULT DsPlayerBase::Stage8() { return next_ ? next_->Stage8() : E_NOTIMPL; }
HRESULT DsPlayerBase::Stage9() { return next_ ? next_->Stage9() : S_OK; }

void DsPlayerBase::OnGraphEvent(long& code, LONG_PTR& param1, LONG_PTR& param2) {
    if (next_) next_->OnGraphEvent(code, param1, param2);
}

HRESULT DsPlayerBase::Start(const std::string& location, const std::shared_ptr<DsStartCancel>& cancel) {
    int stage = 1;
    ComPtr<IFilterGraph2> graph;
    std::shared_ptr<Context> context;
    HRESULT hr = CreateGraph(&graph, &context);
    if (SUCCEEDED(hr)) {
        for (stage = 2; stage <= 9; ++stage) {
            switch (stage) {
            case 2: hr = Stage2(location); break;
            case 3: hr = Stage3(location, cancel); break;
            case 4: hr = Stage4(); break;
            case 5: hr = Stage5(); break;
            case 6: hr = Stage6(); break;
            case 7: hr = Stage7(); break;
            case 8: hr = Stage8(); break;
            case 9: hr = Stage9(); break;
            }
            if (FAILED(hr)) break;
        }
    }
    if (FAILED(hr) && !(cancel && cancel->IsAborted()))
        util::log::Logger(util::log::Severity::debug)
            << "video playback start: failed to on stage " << stage << ": " << DsErrorText(hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT DsPlayerBase::CreateGraph(ComPtr<IFilterGraph2>* graph, std::shared_ptr<Context>* context) {
    if (graph_) return E_UNEXPECTED;
    if (next_) {
        const HRESULT hr = next_->CreateGraph(&graph_, &context_);
        if (FAILED(hr)) return hr;
    } else {
        graph_ = MakeGraph();
        if (!graph_) return E_FAIL;
        context_ = std::make_shared<Context>();
    }
    if (graph) *graph = graph_;
    if (context) *context = context_;
    return S_OK;
}

ComPtr<IFilterGraph2> DsPlayerBase::MakeGraph() { return CreateFilterGraph(); }

std::weak_ptr<DsFrameMessageMap> DsPlayerBase::GetHost() const {
    const DsPlayerBase* layer = this;
    while (layer->next_) layer = layer->next_.get();
    return layer->host_;
}

void DsPlayerBase::SetHost(const std::shared_ptr<DsPlayerBase>& chain, std::weak_ptr<DsFrameMessageMap> host) {
    DsPlayerBase* layer = chain.get();
    if (!layer) return;
    while (layer->next_) layer = layer->next_.get();
    layer->host_ = std::move(host);
}

// ---- DsFilterExceptions

HRESULT DsFilterExceptions::SelectedFilter(const CLSID&) { return S_OK; }

HRESULT DsFilterExceptions::CreatedFilter(IBaseFilter* filter) {
    CLSID clsid{};
    if (!filter || FAILED(filter->GetClassID(&clsid))) return S_OK;
    return clsid == kRefused ? E_FAIL : S_OK;
}

// ---- DsPlayerCommon

DsPlayerCommon::DsPlayerCommon() : DsPlayerBase(nullptr) {}

HRESULT DsPlayerCommon::Stage2(const std::string& location) {
    const HRESULT hr = DsPlayerBase::Stage2(location);
    if (FAILED(hr)) return hr;
    if (ComPtr<IObjectWithSite> site = graph_.As<IObjectWithSite>()) {
        callback_ = MakeObject<DsFilterExceptions>();
        site->SetSite(static_cast<IAMGraphBuilderCallback*>(callback_.Get()));
    }
    // Neither outcome changes the stage's result.
    if (!rot_suffix.empty() && graph_) DsAddToRot(graph_.Get(), &rot_cookie_, rot_suffix.c_str());
    return hr;
}

HRESULT DsPlayerCommon::Stage9() {
    if (graph_) {
        std::vector<ComPtr<IBaseFilter>> filters;
        if (SUCCEEDED(graph_->EnumFilters(&filters)))
            for (auto& f : filters) {
                int connected_in = 0, connected_out = 0;
                DsCountPins(f.Get(), nullptr, nullptr, &connected_in, &connected_out);
                if (connected_in + connected_out == 0) graph_->RemoveFilter(f.Get());
            }
    }
    if (context_) *context_ = Context{};
    return S_OK;
}

void DsPlayerCommon::Close() {
    if (rot_cookie_) {
        DsRemoveFromRot(rot_cookie_);
        rot_cookie_ = 0;
    }
    if (ComPtr<IObjectWithSite> site = graph_.As<IObjectWithSite>()) site->SetSite(nullptr);
    callback_.Reset();
    DsPlayerBase::Close();
}

// ---- DsPlayerControl

DsPlayerControl::DsPlayerControl(std::shared_ptr<DsPlayerBase> next) : DsPlayerBase(std::move(next)) {}

HRESULT DsPlayerControl::Stage2(const std::string& location) {
    if (FAILED(DsPlayerBase::Stage2(location))) return E_NOINTERFACE;
    // Without a host there is no window to take the notification: this
    // system has no fallback window.
    std::shared_ptr<DsFrameMessageMap> host = GetHost().lock();
    if (!host) return E_NOINTERFACE;
    host->AddMessage(kGraphNotifyMessage);
    const uintptr_t window = host->AddMessageMap(this);
    if (!window) return E_NOINTERFACE;
    window_ = window;
    subscribed_ = true;
    if (!graph_) return E_NOINTERFACE;
    events_ = graph_.As<IMediaEventEx>();
    if (!events_) return E_NOINTERFACE;
    std::weak_ptr<DsPlayerBase> self = weak_from_this();
    return events_->SetNotifyCallback([self, window] {
        if (auto layer = self.lock()) {
            intptr_t result = 0;
            static_cast<DsPlayerControl*>(layer.get())->ProcessWindowMessage(window, kGraphNotifyMessage, 0, 0, result);
        }
    });
}

bool DsPlayerControl::ProcessWindowMessage(uintptr_t, uint32_t message, uintptr_t, intptr_t, intptr_t&) {
    if (message == kGraphNotifyMessage) PumpGraphEvents();
    return false; // the host's own procedure sees the message as well
}

void DsPlayerControl::PumpGraphEvents() {
    if (!events_) return;
    // The event interface is held for the pump: a listener may close the chain.
    ComPtr<IMediaEventEx> events = events_;
    long code;
    LONG_PTR param1, param2;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        long c = code;
        LONG_PTR p1 = param1, p2 = param2;
        OnGraphEvent(c, p1, p2);
        const auto listeners = listeners_;
        for (const auto& weak : listeners)
            if (auto listener = weak.lock()) listener->OnGraphEvent(c, p1, p2);
        events->FreeEventParams(code, param1, param2);
    }
}

void DsPlayerControl::Close() {
    if (events_) {
        events_->SetNotifyCallback(nullptr);
        events_.Reset();
    }
    if (ComPtr<IMediaControl> control = graph_.As<IMediaControl>()) control->Stop();
    if (subscribed_) {
        if (auto host = GetHost().lock()) host->RemoveMessageMap(this);
        subscribed_ = false;
    }
    window_ = 0;
    DsPlayerBase::Close();
}

bool DsPlayerControl::CanSeek() {
    ComPtr<IMediaSeeking> seeking = graph_.As<IMediaSeeking>();
    if (!seeking) return false;
    uint32_t caps = AM_SEEKING_CanSeekAbsolute;
    return seeking->CheckCapabilities(&caps) == S_OK;
}

float DsPlayerControl::GetDuration(float fallback) {
    int64_t t = 0;
    if (FAILED(DsGetTime(graph_.As<IMediaSeeking>().Get(), &t, true))) return fallback;
    return static_cast<float>(t) * 1e-7f;
}

float DsPlayerControl::GetPosition(float fallback) {
    int64_t t = 0;
    if (FAILED(DsGetTime(graph_.As<IMediaSeeking>().Get(), &t, false))) return fallback;
    return static_cast<float>(t) * 1e-7f;
}

void DsPlayerControl::SeekTo(int64_t position) {
    if (!CanSeek()) return;
    ComPtr<IMediaSeeking> seeking = graph_.As<IMediaSeeking>();
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void DsPlayerControl::SeekToFraction(float fraction) {
    if (!CanSeek()) return;
    int64_t duration = 0;
    if (FAILED(DsGetTime(graph_.As<IMediaSeeking>().Get(), &duration, true))) return;
    if (duration < 0) duration = 0;
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    SeekTo(static_cast<int64_t>(static_cast<float>(duration) * f));
}

void DsPlayerControl::SetPaused(bool pause) {
    ComPtr<IMediaControl> control = graph_.As<IMediaControl>();
    if (!control) return;
    FilterState state;
    if (FAILED(control->GetState(1000, &state))) return;
    if (pause) {
        if (state != FilterState::paused) control->Pause();
    } else if (state != FilterState::running) {
        control->Run();
    }
}

bool DsPlayerControl::GetVideoSize(long* width, long* height) {
    if (!graph_ || !width || !height) return false;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(DsFindVideoRenderer(graph_.Get(), renderer.Put()))) return false;
    ComPtr<IBasicVideo> video = graph_.As<IBasicVideo>();
    if (!video) return false;
    return SUCCEEDED(video->GetSourceWidth(width)) && SUCCEEDED(video->GetSourceHeight(height));
}

void DsPlayerControl::AddListener(std::weak_ptr<DsGraphListener> listener) { listeners_.push_back(std::move(listener)); }

void DsPlayerControl::RemoveListener(const std::weak_ptr<DsGraphListener>& listener) {
    auto same = [&](const std::weak_ptr<DsGraphListener>& e) {
        return !e.owner_before(listener) && !listener.owner_before(e);
    };
    auto it = std::find_if(listeners_.begin(), listeners_.end(), same);
    if (it != listeners_.end()) listeners_.erase(it);
}

} // namespace graph
