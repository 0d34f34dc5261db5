// The VMR-7 slot's renderer: a sink with one input ("VMR Input0") that takes
// 8-bit 4:2:0 pictures and draws them windowless onto a window of the window
// layer. Its streaming thread waits for each picture's time on the graph's
// clock (at once without one), converts it to 32-bit BGRA at the size its
// letterbox rectangle has inside the destination, and keeps only the newest
// one: an older picture not painted yet is dropped, never queued, and so is
// a picture that comes later than half its time to be seen. It then
// asks the window to place and repaint the picture (message 33114, once
// until the next paint); WM_PAINT on the window's thread draws it with
// StretchDIBits, black bars around it.
//
// Paused, the first picture that arrives is shown and completes the pause
// (EC_PAUSED); the thread then holds it until the graph runs, stops or
// flushes. The end of the stream completes a pause too and reports
// EC_COMPLETE.
//
// Threads: the controls on the main thread; Receive on the upstream
// streaming thread; RepaintVideo on the window's thread. The picture lock
// guards the newest picture and the rectangles; the wait lock the streaming
// thread's waits. Neither is held while calling out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/video_frame.h"
#include "plugins/video/input/graph/renderers/renderer_controls.h"

namespace graph {

// The message the renderer posts to its window for a new picture: the
// renderer layer's re-position message.
inline constexpr uint32_t kVideoRepositionMessage = 0x8000 + 346;

class Vmr7Renderer : public BaseFilter, public IVMRFilterConfig, public IVMRWindowlessControl {
public:
    Vmr7Renderer();
    ~Vmr7Renderer() override;

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // Paused and no picture shown since: VFW_S_STATE_INTERMEDIATE after
    // waiting up to timeout_ms for one.
    HRESULT GetState(uint32_t timeout_ms, FilterState* state) override;

    // IVMRFilterConfig: windowless only.
    HRESULT SetRenderingMode(uint32_t mode) override;
    // IVMRWindowlessControl
    HRESULT GetNativeVideoSize(long* width, long* height, long* aspect_x, long* aspect_y) override;
    HRESULT SetVideoPosition(const ui::RECT* source, const ui::RECT* destination) override;
    HRESULT GetVideoPosition(ui::RECT* source, ui::RECT* destination) override;
    HRESULT SetAspectRatioMode(uint32_t mode) override;
    HRESULT SetVideoClippingWindow(ui::HWND window) override;
    HRESULT RepaintVideo(ui::HWND window, ui::HDC dc) override;
    HRESULT DisplayModeChanged() override;

    // Told of each picture shown, with its stream time (the segment's start
    // added), on the streaming thread. For tests and the benchmarks; set
    // before the graph starts.
    std::function<void(REFERENCE_TIME)> on_present;
    // Told of each picture a desktop slot's drawing thread put on its
    // window, on that thread. For the benchmarks; set before the window.
    std::function<void()> on_drawn;

    // The input's streaming side.
    HRESULT Deliver(filters::VideoFrame frame, REFERENCE_TIME start, REFERENCE_TIME stop);
    void EndOfStream();
    void BeginFlush();
    void EndFlush();

protected:
    // A renderer of another slot with this one's timing and conversion.
    Vmr7Renderer(const CLSID& clsid, std::string name);
    // A new picture is the newest one (streaming thread): this slot asks
    // its window to repaint (message 33114, once until the next paint).
    virtual void PictureReady(ui::HWND window);
    // The newest picture converted for the destination (converted again
    // when the destination changed since), where it goes and the
    // destination: false with no picture or no destination. Any thread.
    bool CopyPicture(std::vector<uint32_t>* bgra, ui::RECT* place, ui::RECT* destination);
    // The newest picture as decoded, where it goes and the destination: false
    // with no picture or no destination. Any thread.
    bool CopyFrame(std::shared_ptr<const filters::VideoFrame>* frame, ui::RECT* place, ui::RECT* destination);
    // A slot that converts its pictures itself (on the GPU) answers false:
    // no BGRA copy is made of them.
    virtual bool ConvertsPictures() const { return true; }

private:
    class InputPin;
    // Waits until the picture of stream times start to stop is due: S_OK to
    // show it, S_FALSE when stopping or flushing. *completes_pause: paused,
    // it is the first picture (shown, then held). *late: running, it came
    // later than half its time to be seen (dropped).
    HRESULT WaitUntilDue(REFERENCE_TIME start, REFERENCE_TIME stop, bool* completes_pause, bool* late);
    // Running, the picture is later than half its time to be seen already.
    bool LateAlready(REFERENCE_TIME start, REFERENCE_TIME stop);
    void HoldWhilePaused();
    // Makes frame the newest picture, with bgra (null: not converted) its
    // conversion for place, and has the canvas repaint.
    void Show(std::shared_ptr<const filters::VideoFrame> frame, std::vector<uint32_t>* bgra, const ui::RECT& place);
    // Where frame goes in m_destination; picture lock held.
    ui::RECT PlaceLocked(const filters::VideoFrame& frame) const;
    // Converts m_frame for m_destination; picture lock held.
    void ConvertLocked();
    // Converts frame for m_destination into *bgra and *rect: false with no
    // destination or no converter. Picture lock held.
    bool ConvertLocked(const filters::VideoFrame& frame, std::vector<uint32_t>* bgra, ui::RECT* rect);
    void WakeWaiters();

    std::unique_ptr<InputPin> m_input;

    std::mutex m_wait_lock; // guards the three flags below
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_flushing = false;
    bool m_pause_complete = false;

    std::mutex m_picture_lock; // guards what follows
    std::shared_ptr<const filters::VideoFrame> m_frame;
    std::vector<uint32_t> m_bgra;
    ui::RECT m_bgra_rect{};
    ui::RECT m_destination{};
    bool m_destination_set = false;
    uint32_t m_aspect_mode = VMR_ARMODE_LETTER_BOX;
    ui::HWND m_window = nullptr;
    long m_aspect_x = 0, m_aspect_y = 0;
    void* m_scaler = nullptr;
    std::atomic<bool> m_repaint_posted{false};
};

// A new VMR-7 slot renderer; the slot's creation in the renderer layer.
ComPtr<IBaseFilter> CreateVmr7Renderer();

} // namespace graph
