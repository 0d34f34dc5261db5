// The system renderer layer: the slots' fallback and the host's messages.
#include "plugins/video/input/graph/renderers/ds_player_render_video.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/renderers/gl/evr_renderer.h"
#include "plugins/video/input/graph/renderers/native_surface.h"
#include "plugins/video/input/graph/renderers/shm/vmr9_renderer.h"
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"

namespace graph {

namespace {

using util::log::Logger;
using util::log::Severity;

// Adds a video renderer to the player's graph and passes the host window's messages on to it.
// Stage8 subscribes to the host, then tries the slots in turn: an Add method makes, sets up and
// adds a filter, and ConnectRenderer joins it to the first video pin. The slot that connects
// leaves its control in one of three members, and painting, resizing and display changes act on
// whichever is set. Close depends on its order: drawing stops, controls go, the native surface is
// given back, then the host is left.
void LogDebug(const char* line) { Logger(Severity::debug) << line; }

} // namespace

// Makes a filter for each of the three slot classes; a factory that refuses one sends Stage8 on to
// the next slot.
RendererFactory DefaultRendererFactory() {
    return [](const CLSID& clsid, ComPtr<IBaseFilter>* filter) -> HRESULT {
        if (!filter) return E_POINTER;
        if (clsid == CLSID_EnhancedVideoRenderer)
            *filter = CreateEvrRenderer();
        else if (clsid == CLSID_VideoMixingRenderer9)
            *filter = CreateVmr9Renderer();
        else if (clsid == CLSID_VideoMixingRenderer)
            *filter = CreateVmr7Renderer();
        else
            return REGDB_E_CLASSNOTREG;
        return *filter ? S_OK : E_OUTOFMEMORY;
    };
}

HRESULT DsAddRendererWithName(IFilterGraph* graph, IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    if (!graph) return E_NOINTERFACE;
    std::string name;
    CLSID clsid{};
    if (SUCCEEDED(filter->GetClassID(&clsid)))
        if (auto entry = extbin::FindBuiltinClass(clsid)) name = entry->name;
    if (name.empty()) {
        FilterInfo info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            name = info.name;
            // As in DirectShow, the info carries a counted reference to the graph; only the name
            // is wanted, so it is given up here.
            if (info.graph) info.graph->Release();
        }
    }
    if (name.empty()) name = "Video Renderer";
    return graph->AddFilter(filter, name);
}

DsPlayerRenderVideo::DsPlayerRenderVideo(std::shared_ptr<DsPlayerBase> next, RendererFactory factory)
    : DsPlayerBase(std::move(next)), factory_(std::move(factory)) {}

// Covers a layer destroyed without Close; after a Close both calls find nothing left to do.
DsPlayerRenderVideo::~DsPlayerRenderVideo() {
    ReleaseControls();
    Detach();
}

void DsPlayerRenderVideo::Close() {
    LogDebug("video: close renderer");
    // A slot that drew on the canvas's native subwindow leaves it: the
    // canvas shows the layer's painting (the placeholder) again.
    const bool native = evr_ || vmr9_;
    // The slot's drawing thread ends before the subwindow it draws on is
    // given back: the filter itself lives on with the graph.
    if (evr_) evr_->SetVideoWindow(nullptr);
    if (vmr9_) vmr9_->SetVideoClippingWindow(nullptr);
    // The native flag was read earlier because this empties the pointers it tests.
    ReleaseControls();
    // Zero gives the subwindow back. It needs window_, so it comes before Detach clears it, and
    // the host window may already be gone.
    if (native && window_ && ui::IsWindow(window_)) ui::SendMessage(window_, NativeSurfaceMessage(), 0, 0);
    Detach();
    DsPlayerBase::Close();
}

void DsPlayerRenderVideo::ReleaseControls() {
    evr_.Reset();
    vmr9_.Reset();
    vmr7_.Reset();
}

bool DsPlayerRenderVideo::Attach() {
    auto host = GetHost().lock();
    if (!host) return false;
    for (uint32_t message : {ui::WM_DISPLAYCHANGE, ui::WM_ERASEBKGND, ui::WM_PAINT, ui::WM_SIZE, ui::WM_SHOWWINDOW,
                             kFitToWindowMessage})
        host->AddMessage(message);
    const uintptr_t window = host->AddMessageMap(this);
    window_ = reinterpret_cast<ui::HWND>(window);
    subscribed_ = window != 0;
    return window_ != nullptr;
}

void DsPlayerRenderVideo::Detach() {
    if (subscribed_)
        if (auto host = GetHost().lock()) host->RemoveMessageMap(this);
    subscribed_ = false;
    window_ = nullptr;
}

bool DsPlayerRenderVideo::AddEvr(ComPtr<IBaseFilter>* renderer) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(factory_(CLSID_EnhancedVideoRenderer, &filter)) || !filter) return false;
    ComPtr<IMFGetService> service = filter.As<IMFGetService>();
    ComPtr<IMFVideoDisplayControl> control;
    if (!service || FAILED(service->GetService(MR_VIDEO_RENDER_SERVICE, IMFVideoDisplayControl::iid, control.PutVoid())) ||
        !control)
        return false;
    // The whole set-up runs before the graph is touched, so a slot that fails here leaves no
    // filter behind in it.
    if (FAILED(control->SetVideoWindow(window_)) || FAILED(control->SetAspectRatioMode(MFVideoARMode_PreservePicture)))
        return false;
    if (FAILED(DsAddRendererWithName(graph_.Get(), filter.Get()))) return false;
    evr_ = control;
    LogDebug("video: added EVR renderer");
    *renderer = filter;
    return true;
}

bool DsPlayerRenderVideo::AddVmr9(ComPtr<IBaseFilter>* renderer) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(factory_(CLSID_VideoMixingRenderer9, &filter)) || !filter) return false;
    ComPtr<IVMRFilterConfig9> config = filter.As<IVMRFilterConfig9>();
    if (!config || FAILED(config->SetRenderingMode(VMRMode_Windowless))) return false;
    // The VMR hands out its windowless control only once windowless mode is set, so the mode comes
    // first.
    ComPtr<IVMRWindowlessControl9> control = filter.As<IVMRWindowlessControl9>();
    if (!control || FAILED(control->SetVideoClippingWindow(window_))) return false;
    control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX); // its answer does not matter
    if (FAILED(DsAddRendererWithName(graph_.Get(), filter.Get()))) return false;
    vmr9_ = control;
    LogDebug("video: added VMR9 renderer");
    *renderer = filter;
    return true;
}

bool DsPlayerRenderVideo::AddVmr7(ComPtr<IBaseFilter>* renderer) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(factory_(CLSID_VideoMixingRenderer, &filter)) || !filter) return false;
    ComPtr<IVMRFilterConfig> config = filter.As<IVMRFilterConfig>();
    if (!config || FAILED(config->SetRenderingMode(VMRMode_Windowless))) return false;
    ComPtr<IVMRWindowlessControl> control = filter.As<IVMRWindowlessControl>();
    // Unlike in the VMR-9 slot, a refused letter-box mode fails this one.
    if (!control || FAILED(control->SetVideoClippingWindow(window_)) ||
        FAILED(control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX)))
        return false;
    if (FAILED(DsAddRendererWithName(graph_.Get(), filter.Get()))) return false;
    vmr7_ = control;
    LogDebug("video: added VMR7 renderer");
    *renderer = filter;
    return true;
}

HRESULT DsPlayerRenderVideo::ConnectRenderer(const ComPtr<IBaseFilter>& renderer) {
    // A renderer without an input pin takes the same way out as a refused connection, with E_FAIL.
    IPin* input = DsGetInputPin(renderer.Get(), 0);
    HRESULT hr = input ? graph_->ConnectDirect(context_->video.front().Get(), input, nullptr) : E_FAIL;
    if (FAILED(hr)) {
        // The Add method had already stored its control; left there, it would stay set beside the
        // next slot's.
        ReleaseControls();
        graph_->RemoveFilter(renderer.Get());
    }
    return hr;
}

HRESULT DsPlayerRenderVideo::Stage8() {
    HRESULT hr = DsPlayerBase::Stage8();
    if (FAILED(hr) && hr != E_NOTIMPL) return hr;
    if (!context_ || context_->video.empty()) return S_FALSE;
    if (!graph_) return E_NOINTERFACE;
    if (!Attach()) {
        Detach();
        return VFW_E_CANNOT_RENDER;
    }
    bool connected = false;
    // The order is the preference. If the factory refuses the EVR and the VMR-9 filter is added
    // but will not connect, the VMR-9 is taken out of the graph and the VMR-7 gets its turn.
    for (auto add : {&DsPlayerRenderVideo::AddEvr, &DsPlayerRenderVideo::AddVmr9, &DsPlayerRenderVideo::AddVmr7}) {
        ComPtr<IBaseFilter> renderer;
        if (!(this->*add)(&renderer)) {
            ReleaseControls();
            continue;
        }
        if (SUCCEEDED(ConnectRenderer(renderer))) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        Detach();
        return VFW_E_CANNOT_RENDER;
    }
    // Marks the video as rendered for whoever looks at the list next; when no slot connects, the
    // pins stay listed.
    context_->video.clear();
    return S_OK;
}

HRESULT DsPlayerRenderVideo::Stage9() {
    const HRESULT hr = DsPlayerBase::Stage9();
    if (FAILED(hr)) return hr;
    // Posted, not sent: the opening thread does not wait, and the fit happens when the window's
    // own thread handles messages.
    if (window_) ui::PostMessage(window_, kFitToWindowMessage, 0, 0);
    return hr;
}

// Without a control this does nothing, so a size message that comes between Attach and the first
// slot has no effect.
void DsPlayerRenderVideo::SetDestination(const ui::RECT& destination) {
    if (evr_)
        evr_->SetVideoPosition(&destination);
    else if (vmr9_)
        vmr9_->SetVideoPosition(nullptr, &destination);
    else if (vmr7_)
        vmr7_->SetVideoPosition(nullptr, &destination);
}

// Paint and erase are answered here, with result set and true returned; the other messages are
// acted on and still reported as unhandled.
bool DsPlayerRenderVideo::ProcessWindowMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                               intptr_t& result) {
    const auto hwnd = reinterpret_cast<ui::HWND>(window);
    switch (message) {
    case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps{};
        ui::HDC dc = ui::BeginPaint(hwnd, &ps);
        if (vmr7_) {
            vmr7_->RepaintVideo(hwnd, dc);
        } else if (vmr9_) {
            vmr9_->RepaintVideo(hwnd, dc);
        } else if (!evr_) {
            // No slot yet: the window is filled black. With the EVR set nothing is painted here,
            // as its own thread draws the picture.
            ui::RECT client{};
            ui::GetClientRect(hwnd, &client);
            const ui::COLORREF before = ui::SetDCBrushColor(dc, 0);
            ui::FillRect(dc, &client, reinterpret_cast<ui::HBRUSH>(ui::GetStockObject(ui::DC_BRUSH)));
            ui::SetDCBrushColor(dc, before);
        }
        ui::EndPaint(hwnd, &ps);
        result = 0;
        return true;
    }
    case ui::WM_ERASEBKGND:
        // Claims the background is erased, so that it is not wiped over the picture before each
        // paint.
        result = 1;
        return true;
    case ui::WM_DISPLAYCHANGE:
        if (vmr7_)
            vmr7_->DisplayModeChanged();
        else if (vmr9_)
            vmr9_->DisplayModeChanged();
        return false;
    case ui::WM_SIZE:
        // A minimised window keeps its last position. Otherwise lparam holds both sizes:
        // 0x01E00280 gives a width of 640 and a height of 480.
        if (wparam != ui::SIZE_MINIMIZED)
            SetDestination(ui::RECT{0, 0, static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lparam))),
                                    static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lparam)))});
        return false;
    case ui::WM_SHOWWINDOW:
        if (wparam) ui::PostMessage(hwnd, kFitToWindowMessage, 0, 0);
        return false;
    case kFitToWindowMessage: {
        ui::RECT client{};
        // The size is read when the message is handled, so several posted in a row all settle on
        // the current one.
        ui::GetClientRect(hwnd, &client);
        SetDestination(client);
        ui::InvalidateRect(hwnd, nullptr, ui::TRUE);
        return false;
    }
    default:
        return false;
    }
}

} // namespace graph
