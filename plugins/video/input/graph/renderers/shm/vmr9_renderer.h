// The VMR-9 slot's renderer: the VMR-7 slot's timing and conversion (8-bit
// 4:2:0 to 32-bit BGRA by libswscale at the letterbox rectangle's size), its
// pictures put on the canvas's native subwindow through X shared memory
// instead of the window layer's painting.
//
// It draws on a thread of its own, which opens its own connection to the
// backend's display (Xlib, drawn on through XCB with checked requests), and
// which alone uses it: the new picture, the canvas's WM_PAINT
// (RepaintVideo), WM_DISPLAYCHANGE and the window's Expose events on that
// connection each have it draw the newest picture again. The segment is
// private (mode 0600) and marked for removal right after both sides
// attached it, so that no segment outlives the process, however it ends.
//
// Setting the clipping window fails, and the slot is passed over, where
// the canvas has no native subwindow (headless), the display does not open
// or its MIT-SHM extension is missing or refuses the segment (a remote
// display).
//
// Threads: as the VMR-7 slot's renderer; the drawing thread from a
// successful SetVideoClippingWindow until the renderer goes. The draw lock
// guards the requests to the drawing thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/video/input/graph/renderers/vmr7_renderer.h"

namespace graph {

class Vmr9Renderer final : public Vmr7Renderer, public IVMRFilterConfig9, public IVMRWindowlessControl9 {
public:
    Vmr9Renderer();
    ~Vmr9Renderer() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // Both configurations: windowless only.
    HRESULT SetRenderingMode(uint32_t mode) override { return Vmr7Renderer::SetRenderingMode(mode); }
    HRESULT SetVideoPosition(const ui::RECT* source, const ui::RECT* destination) override;
    HRESULT SetAspectRatioMode(uint32_t mode) override;
    // Asks the canvas for its native subwindow and starts the drawing
    // thread on it: E_FAIL (nothing kept) where it cannot draw there.
    // Opening thread; the canvas's thread answers the request.
    HRESULT SetVideoClippingWindow(ui::HWND window) override;
    // Draws nothing on dc: the drawing thread puts the picture up again.
    HRESULT RepaintVideo(ui::HWND window, ui::HDC dc) override;
    HRESULT DisplayModeChanged() override;

    // The id of the X window it draws on, 0 before; for tests.
    unsigned long Surface() const { return m_surface; }

private:
    void PictureReady(ui::HWND window) override;
    void Redraw();
    void StopDrawing();
    // The drawing thread: opens the connection and the segment, tells
    // *started whether it can draw, then draws until told to stop.
    void Draw(std::string display, unsigned long surface);

    ui::HWND m_canvas = nullptr;
    unsigned long m_surface = 0;
    std::thread m_drawer;

    std::mutex m_draw_lock; // guards what follows
    std::condition_variable m_draw_wake;
    bool m_draw_due = false;
    bool m_quit = false;
    int m_started = 0; // 0 not yet, 1 drawing, -1 failed
};

// A new VMR-9 slot renderer; the slot's creation in the renderer layer.
ComPtr<IBaseFilter> CreateVmr9Renderer();

} // namespace graph
