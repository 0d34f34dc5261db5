// The EVR slot's renderer: the VMR-7 slot's timing, its pictures drawn with
// OpenGL ES 2 through EGL on the canvas's native subwindow. The decoded
// planes are uploaded as textures; a shader converts them from YUV (BT.601,
// limited range, what the decoder's pictures carry) and the texture units
// scale them into the letterbox rectangle, the bars cleared black.
//
// It draws on a thread of its own, which opens its own Xlib connection to
// the backend's display (EGL_PLATFORM_X11_KHR over it) and which alone uses
// it and the GL context: a new picture, SetVideoPosition, and the window's
// Expose events on that connection each have it draw the newest picture
// again.
//
// Setting the video window fails, and the slot is passed over, where the
// canvas has no native subwindow (headless), the display does not open, or
// EGL gives no display, configuration, surface or context.
//
// Threads: the controls on the opening thread; the drawing thread from a
// successful SetVideoWindow until the renderer goes. The draw lock guards the
// requests to the drawing thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/video/input/graph/renderers/vmr7_renderer.h"

namespace graph {

class EvrRenderer final : public Vmr7Renderer, public IMFGetService, public IMFVideoDisplayControl {
public:
    EvrRenderer();
    ~EvrRenderer() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // IMFGetService: the display control under MR_VIDEO_RENDER_SERVICE.
    HRESULT GetService(const GUID& service, REFIID id, void** object) override;
    // IMFVideoDisplayControl
    HRESULT SetVideoWindow(ui::HWND window) override;
    HRESULT SetAspectRatioMode(uint32_t mode) override;
    HRESULT SetVideoPosition(const ui::RECT* destination) override;

private:
    bool ConvertsPictures() const override { return false; }
    void PictureReady(ui::HWND window) override;
    void Redraw();
    void StopDrawing();
    void Draw(std::string display, unsigned long surface);

    std::thread m_drawer;
    std::mutex m_draw_lock; // guards what follows
    std::condition_variable m_draw_wake;
    bool m_draw_due = false;
    bool m_quit = false;
    int m_started = 0; // 0 not yet, 1 drawing, -1 failed
};

ComPtr<IBaseFilter> CreateEvrRenderer();

} // namespace graph
