// The player layer that adds the system renderer at stage 8 and keeps the
// picture fitted to the host window: the EVR slot, else the VMR-9 slot, else
// the VMR-7 slot, each windowless on the host's window with the picture's
// aspect kept. The layer takes the host's messages through its message map
// (paint, erase, size, show, display change and the re-position message
// 33114).
//
// Threads: stage 8 runs on the opening thread, stage 9 too; the messages and
// Close on the main thread. No locks: the chain's owner keeps them apart.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/input/graph/ds_player.h"
#include "plugins/video/input/graph/renderers/renderer_controls.h"

namespace graph {

// The re-position message the layer posts to its window (WM_APP + 346).
inline constexpr uint32_t kFitToWindowMessage = 0x8000 + 346;

// Makes the renderer of a slot's class into *filter; a class that cannot be
// had answers REGDB_E_CLASSNOTREG. The default makes the VMR-7 slot's
// renderer and refuses the EVR and VMR-9 classes.
using RendererFactory = std::function<HRESULT(const CLSID& clsid, ComPtr<IBaseFilter>* filter)>;
RendererFactory DefaultRendererFactory();

// Adds the renderer to the layer's graph under its name: the built-in class
// table's name of its class, else its own name, else "Video Renderer".
// E_POINTER without a filter, E_NOINTERFACE without a graph; else the
// graph's answer.
HRESULT DsAddRendererWithName(IFilterGraph* graph, IBaseFilter* filter);

class DsPlayerRenderVideo : public DsPlayerBase, public DsMessageMap {
public:
    explicit DsPlayerRenderVideo(std::shared_ptr<DsPlayerBase> next, RendererFactory factory = DefaultRendererFactory());
    ~DsPlayerRenderVideo() override;

    // Logs "video: close renderer" (debug), releases the controls, leaves the
    // host, then closes the base.
    void Close() override;
    // The next layer's stage 8 (E_NOTIMPL ignored); S_FALSE with no video
    // pin; VFW_E_CANNOT_RENDER without a window or when no slot connects.
    HRESULT Stage8() override;
    // The next layer's stage 9; then posts 33114 to the window when attached.
    HRESULT Stage9() override;

    // DsMessageMap: the host window's messages the layer registered.
    bool ProcessWindowMessage(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              intptr_t& result) override;

    ui::HWND Window() const { return window_; }
    // The control of the slot in use; at most one is set.
    const ComPtr<IMFVideoDisplayControl>& EvrControl() const { return evr_; }
    const ComPtr<IVMRWindowlessControl9>& Vmr9Control() const { return vmr9_; }
    const ComPtr<IVMRWindowlessControl>& Vmr7Control() const { return vmr7_; }

private:
    bool Attach();
    void Detach();
    void ReleaseControls();
    // Each makes, sets up and adds its slot's renderer; false on any failure
    // (what it made is released).
    bool AddEvr(ComPtr<IBaseFilter>* renderer);
    bool AddVmr9(ComPtr<IBaseFilter>* renderer);
    bool AddVmr7(ComPtr<IBaseFilter>* renderer);
    // Connects the first video pin to the renderer's first input; on
    // failure the controls are released and the renderer leaves the graph.
    HRESULT ConnectRenderer(const ComPtr<IBaseFilter>& renderer);
    void SetDestination(const ui::RECT& destination);

    RendererFactory factory_;
    ui::HWND window_ = nullptr;
    bool subscribed_ = false;
    ComPtr<IMFVideoDisplayControl> evr_;
    ComPtr<IVMRWindowlessControl9> vmr9_;
    ComPtr<IVMRWindowlessControl> vmr7_;
};

} // namespace graph
