// The VMR-7 slot's renderer: timed presentation of the newest picture and
// its drawing through the window layer's GDI.
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/system/shared_library.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/swscale_library.h"

namespace graph {

namespace {

// How long a waiting streaming thread sleeps at most before it reads the
// clock again: the clock may be re-anchored meanwhile.
constexpr auto kLongestSleep = std::chrono::milliseconds(10);

// Exact comparison of all four edges. It decides whether a finished conversion still fits the
// place a picture would get now, so a destination moved by one pixel already counts as different.
bool SameRect(const ui::RECT& a, const ui::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void FillBlack(ui::HDC dc, const ui::RECT& rect) {
    // RepaintVideo passes bars without checking them, and an empty or inverted one ends here.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    const ui::COLORREF before = ui::SetDCBrushColor(dc, 0);
    ui::FillRect(dc, &rect, reinterpret_cast<ui::HBRUSH>(ui::GetStockObject(ui::DC_BRUSH)));
    ui::SetDCBrushColor(dc, before);
}

// The monotonic clock's microseconds, which the reference time's trace
// line carries too: the two together tell how far behind or ahead of the
// player a picture came.
int64_t MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Fits the shape into destination, centred and rounded to the nearest pixel. A 4:3 picture in
// 1920x1080 compares 1920*3 = 5760 with 1080*4 = 4320: the destination is too wide, so h stays
// 1080, w becomes 8643 / 6 = 1440, and the result is {240, 0, 1680, 1080}. An empty picture or
// destination gives the zero rectangle.
ui::RECT LetterboxRect(const ui::RECT& destination, long width, long height, long aspect_x, long aspect_y) {
    const long dw = destination.right - destination.left, dh = destination.bottom - destination.top;
    if (width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return ui::RECT{0, 0, 0, 0};
    // The picture's shape: its display aspect when it has one, else its size.
    const int64_t rx = aspect_x > 0 && aspect_y > 0 ? aspect_x : width;
    const int64_t ry = aspect_x > 0 && aspect_y > 0 ? aspect_y : height;
    long w = dw, h = dh;
    // Cross-multiplied so that the shapes are compared without division; the products are 64-bit
    // because long may have only 32 bits.
    if (int64_t{dw} * ry > int64_t{dh} * rx)
        w = static_cast<long>((int64_t{dh} * rx * 2 + ry) / (2 * ry));
    else
        h = static_cast<long>((int64_t{dw} * ry * 2 + rx) / (2 * rx));
    // Rounding can reach 0 for an extreme shape: 1000:1 in 100x100 gives h = 1200 / 2000 = 0,
    // which becomes 1 here.
    w = std::max(1L, std::min(w, dw));
    h = std::max(1L, std::min(h, dh));
    const long x = destination.left + (dw - w) / 2, y = destination.top + (dh - h) / 2;
    return ui::RECT{static_cast<ui::LONG>(x), static_cast<ui::LONG>(y), static_cast<ui::LONG>(x + w),
                    static_cast<ui::LONG>(y + h)};
}

// The streaming side of the renderer: it turns samples into frames and passes end of stream and
// flushes on to the owner, whose wait lock and flags do the actual blocking and releasing.
class Vmr7Renderer::InputPin final : public BaseInputPin {
public:
    explicit InputPin(Vmr7Renderer* owner) : BaseInputPin(owner, &owner->FilterLock(), "VMR Input0"), m_owner(owner) {}

    // Receive sizes its frame from this format and copies three planes, so other subtypes and
    // sizes that are not positive must be refused here.
    HRESULT CheckMediaType(const MediaType& mt) override {
        VideoFormat f;
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_I420 || !mt.GetFormat(FORMAT_VideoInfo, f) ||
            f.width <= 0 || f.height <= 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    // Blocks the upstream thread until the picture has been shown or dropped, and while paused for
    // as long as it is held. That is what keeps pictures from piling up.
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = BaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        // The sample's type is settled before the format is read, because the plane sizes and
        // offsets below come from that format.
        hr = TakeSampleType(sample, nullptr);
        if (FAILED(hr)) return hr;
        VideoFormat f;
        CurrentMediaType().GetFormat(FORMAT_VideoInfo, f);
        filters::VideoFrame frame;
        frame.Resize(f.width, f.height);
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        // The planes lie back to back as Y, U, V without row padding: 640x480 needs 307200 + 76800
        // + 76800 = 460800 bytes.
        const std::size_t need = frame.y.size() + frame.u.size() + frame.v.size();
        // A negative length is raised to 0 first; cast directly to size_t it would become huge and
        // pass the test.
        if (!data || std::size_t(std::max(0L, sample->GetActualDataLength())) < need) return E_FAIL;
        std::memcpy(frame.y.data(), data, frame.y.size());
        std::memcpy(frame.u.data(), data + frame.y.size(), frame.u.size());
        std::memcpy(frame.v.data(), data + frame.y.size() + frame.u.size(), frame.v.size());
        REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        // The frame carries times with the segment's start added, for on_present and the trace.
        // Deliver gets the sample's own times, since those are what WaitUntilDue adds to the
        // graph's start time.
        frame.start = SegmentStart() + start;
        frame.stop = SegmentStart() + stop;
        {
            // PlaceLocked reads the aspect under this lock from other threads.
            std::lock_guard g(m_owner->m_picture_lock);
            m_owner->m_aspect_x = f.aspect_x;
            m_owner->m_aspect_y = f.aspect_y;
        }
        return m_owner->Deliver(std::move(frame), start, stop);
    }
    HRESULT EndOfStream() override {
        BaseInputPin::EndOfStream();
        // An end that arrives during a flush belongs to data being thrown away, so it must neither
        // complete a pause nor report EC_COMPLETE.
        if (!IsFlushing()) m_owner->EndOfStream();
        return S_OK;
    }
    HRESULT BeginFlush() override {
        BaseInputPin::BeginFlush();
        // Setting the owner's flag releases a streaming thread that sits in WaitUntilDue or
        // HoldWhilePaused.
        m_owner->BeginFlush();
        return S_OK;
    }
    HRESULT EndFlush() override {
        // The owner's flag is cleared before the base ends the flush: a picture that came while it
        // was still set would be turned away by WaitUntilDue with S_FALSE.
        m_owner->EndFlush();
        return BaseInputPin::EndFlush();
    }

private:
    Vmr7Renderer* m_owner;
};

Vmr7Renderer::Vmr7Renderer() : BaseFilter(CLSID_VideoMixingRenderer, "Video Mixing Renderer"),
                               m_input(std::make_unique<InputPin>(this)) {}

Vmr7Renderer::Vmr7Renderer(const CLSID& clsid, std::string name)
    : BaseFilter(clsid, std::move(name)), m_input(std::make_unique<InputPin>(this)) {}

Vmr7Renderer::~Vmr7Renderer() {
    // m_scaler stays null until a first conversion, so a renderer that made none does not call the
    // library here.
    if (m_scaler) swscale().sws_freeContext(static_cast<SwsContext*>(m_scaler));
}

HRESULT Vmr7Renderer::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    GRAPH_ANSWER(IVMRFilterConfig)
    GRAPH_ANSWER(IVMRWindowlessControl)
    return BaseFilter::QueryInterface(id, out);
}

BasePin* Vmr7Renderer::GetPin(int n) { return n == 0 ? m_input.get() : nullptr; }

// Wakes everyone, because GetState's caller and the streaming thread wait on the same condition
// variable for different things. Each waiter checks its own condition again.
void Vmr7Renderer::WakeWaiters() { m_wake.notify_all(); }

HRESULT Vmr7Renderer::Stop() {
    {
        // Lets a held or waiting streaming thread go before the pins stop.
        std::lock_guard g(m_wait_lock);
        // Stays set until Pause or Run clears it, so a picture arriving in between returns S_FALSE
        // at once.
        m_stopping = true;
        m_pause_complete = false;
    }
    WakeWaiters();
    return BaseFilter::Stop();
}

HRESULT Vmr7Renderer::Pause() {
    // Read before the base changes the state; both the flag and the event below depend on what the
    // filter was doing until now.
    const FilterState before = State();
    {
        std::lock_guard g(m_wait_lock);
        m_stopping = false;
        // Running had shown a picture already: the pause completes at once.
        m_pause_complete = before == FilterState::running;
    }
    const HRESULT hr = BaseFilter::Pause();
    WakeWaiters();
    // Coming from stopped, the event is left to Deliver, which sends it with the first picture
    // shown.
    if (before == FilterState::running) NotifyEvent(EC_PAUSED, S_OK, 0);
    return hr;
}

HRESULT Vmr7Renderer::Run(REFERENCE_TIME start) {
    {
        std::lock_guard g(m_wait_lock);
        m_stopping = false;
    }
    const HRESULT hr = BaseFilter::Run(start);
    // Woken after the base's state change, since HoldWhilePaused leaves its wait by reading
    // State().
    WakeWaiters();
    return hr;
}

HRESULT Vmr7Renderer::GetState(uint32_t timeout_ms, FilterState* state) {
    if (!state) return E_POINTER;
    *state = State();
    if (*state != FilterState::paused) return S_OK;
    std::unique_lock g(m_wait_lock);
    // An unconnected input counts as done, because no picture can arrive to complete the pause. A
    // timeout of 0 just polls. In either result *state reads paused.
    const bool done = m_wake.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
        return m_pause_complete || State() != FilterState::paused || !m_input->IsConnected();
    });
    return done ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Each wake-up goes round the loop from the top, so a stop, flush, pause or run during the wait is
// noticed before the clock is consulted again.
HRESULT Vmr7Renderer::WaitUntilDue(REFERENCE_TIME start, REFERENCE_TIME stop, bool* completes_pause, bool* late) {
    *completes_pause = false;
    *late = false;
    std::unique_lock g(m_wait_lock);
    for (;;) {
        if (m_stopping || m_flushing || State() == FilterState::stopped) return S_FALSE;
        if (State() == FilterState::paused) {
            if (!m_pause_complete) {
                *completes_pause = true;
                return S_OK;
            }
            // The pause has its picture already; this one waits without a time limit until the
            // state or a flag changes.
            m_wake.wait(g);
            continue;
        }
        const ComPtr<IReferenceClock> clock = Clock();
        if (!clock) return S_OK;
        REFERENCE_TIME now = 0;
        clock->GetTime(&now);
        const REFERENCE_TIME due = StartTime() + start;
        // With 400000 units of 100 ns (40 ms) per picture, one that is 15 ms behind is shown and
        // one 25 ms behind is dropped. A picture without a duration is not counted as late.
        if (now >= due) {
            // Late by more than half its time to be seen: the next picture
            // is nearer. Dropping it keeps what shows within a frame of the
            // clock, even with the paint to come.
            *late = stop > start && now > due + (stop - start) / 2;
            return S_OK;
        }
        // Converts 100 ns units to microseconds, rounding up: 15 units become 2 us. Rounded down,
        // the last few units would give a sleep of 0 and the loop would spin.
        const auto left = std::chrono::microseconds((due - now + 9) / 10);
        m_wake.wait_for(g, std::min<std::chrono::microseconds>(left, kLongestSleep));
    }
}

void Vmr7Renderer::HoldWhilePaused() {
    std::unique_lock g(m_wait_lock);
    m_wake.wait(g, [&] { return m_stopping || m_flushing || State() != FilterState::paused; });
}

// Uses the same threshold as WaitUntilDue. While paused it answers false, since the picture that
// completes a pause is shown whatever its time.
bool Vmr7Renderer::LateAlready(REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (State() != FilterState::running || stop <= start) return false;
    const ComPtr<IReferenceClock> clock = Clock();
    if (!clock) return false;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    return now > StartTime() + start + (stop - start) / 2;
}

HRESULT Vmr7Renderer::Deliver(filters::VideoFrame frame, REFERENCE_TIME start, REFERENCE_TIME stop) {
    // A picture too late already is not converted at all.
    if (LateAlready(start, stop)) return S_OK;
    // Converted before it is due, so that showing it is only handing it
    // over: the time a conversion takes (the first one opens the converter
    // and sets it up) passes before the check for lateness, never after it.
    auto picture = std::make_shared<const filters::VideoFrame>(std::move(frame));
    // Converted into local buffers, so that m_bgra keeps the picture on show until this one is
    // due.
    std::vector<uint32_t> bgra;
    ui::RECT place{};
    bool converted = false;
    {
        std::lock_guard g(m_picture_lock);
        converted = ConvertLocked(*picture, &bgra, &place);
    }
    bool completes_pause = false, late = false;
    const HRESULT hr = WaitUntilDue(start, stop, &completes_pause, &late);
    // S_FALSE from a stop or flush goes back upstream and the picture is discarded. A late picture
    // returns S_OK instead, so the stream goes on.
    if (hr != S_OK) return hr;
    if (late) return S_OK;
    // Read now, because the next call moves the pointer away.
    const REFERENCE_TIME shown = picture->start;
    Show(std::move(picture), converted ? &bgra : nullptr, place);
    util::log::Logger(util::log::Severity::trace) << "video: presented " << shown << " at " << MonotonicMicroseconds()
                                                  << " us";
    if (on_present) on_present(shown);
    if (completes_pause) {
        // The event is queued before the pause reads as complete: a caller
        // that waited for the state finds EC_PAUSED there already.
        NotifyEvent(EC_PAUSED, S_OK, 0);
        {
            std::lock_guard g(m_wait_lock);
            m_pause_complete = true;
        }
        WakeWaiters();
        HoldWhilePaused();
    }
    return S_OK;
}

void Vmr7Renderer::EndOfStream() {
    // As with a picture: EC_COMPLETE is queued before the pause it
    // completes reads as complete.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    {
        std::lock_guard g(m_wait_lock);
        m_pause_complete = true;
    }
    WakeWaiters();
}

void Vmr7Renderer::BeginFlush() {
    {
        std::lock_guard g(m_wait_lock);
        m_flushing = true;
    }
    WakeWaiters();
}

void Vmr7Renderer::EndFlush() {
    std::lock_guard g(m_wait_lock);
    m_flushing = false;
    // Paused, the first picture after the seek is shown as a pause's is.
    m_pause_complete = false;
}

void Vmr7Renderer::Show(std::shared_ptr<const filters::VideoFrame> frame, std::vector<uint32_t>* bgra,
                        const ui::RECT& place) {
    ui::HWND window = nullptr;
    {
        std::lock_guard g(m_picture_lock);
        m_frame = std::move(frame);
        // The destination may have changed while the picture waited.
        if (bgra && SameRect(place, PlaceLocked(*m_frame))) {
            // The swap leaves the previous pixels in the caller's vector, where they are freed
            // after the lock is released.
            m_bgra.swap(*bgra);
            m_bgra_rect = place;
        } else {
            ConvertLocked();
        }
        window = m_window;
    }
    // Called without the picture lock, using the window copied under it, because an override or
    // the message post leaves this class.
    PictureReady(window);
}

void Vmr7Renderer::PictureReady(ui::HWND window) {
    // The exchange lets one message be outstanding at a time; RepaintVideo clears the flag. If
    // posting fails it is cleared here, otherwise no later picture would ask for a paint.
    if (window && !m_repaint_posted.exchange(true)) {
        if (!ui::PostMessage(window, kVideoRepositionMessage, 0, 0)) m_repaint_posted = false;
    }
}

bool Vmr7Renderer::CopyFrame(std::shared_ptr<const filters::VideoFrame>* frame, ui::RECT* place,
                             ui::RECT* destination) {
    std::lock_guard g(m_picture_lock);
    if (!m_frame || !m_destination_set) return false;
    *frame = m_frame;
    *place = PlaceLocked(*m_frame);
    *destination = m_destination;
    return true;
}

bool Vmr7Renderer::CopyPicture(std::vector<uint32_t>* bgra, ui::RECT* place, ui::RECT* destination) {
    std::lock_guard g(m_picture_lock);
    if (!m_frame || !m_destination_set) return false;
    // Also returns true when the conversion failed or the place is empty, so callers must be ready
    // for an empty *bgra.
    if (!SameRect(PlaceLocked(*m_frame), m_bgra_rect)) ConvertLocked();
    *bgra = m_bgra;
    *place = m_bgra_rect;
    *destination = m_destination;
    return true;
}

ui::RECT Vmr7Renderer::PlaceLocked(const filters::VideoFrame& frame) const {
    return m_aspect_mode == VMR_ARMODE_LETTER_BOX
               ? LetterboxRect(m_destination, frame.width, frame.height, m_aspect_x, m_aspect_y)
               : m_destination;
}

void Vmr7Renderer::ConvertLocked() {
    if (!m_frame || !m_destination_set) return;
    // Old pixels are dropped on failure, so RepaintVideo paints black instead of a picture that no
    // longer matches.
    if (!ConvertLocked(*m_frame, &m_bgra, &m_bgra_rect)) m_bgra.clear();
}

bool Vmr7Renderer::ConvertLocked(const filters::VideoFrame& frame, std::vector<uint32_t>* bgra, ui::RECT* rect) {
    if (!m_destination_set || !ConvertsPictures()) return false;
    const ui::RECT place = PlaceLocked(frame);
    const int w = place.right - place.left, h = place.bottom - place.top;
    // An empty place counts as converted: its rectangle is recorded with no pixels, and later
    // paints do not try again.
    if (w <= 0 || h <= 0) {
        bgra->clear();
        *rect = place;
        return true;
    }
    auto* scaler = swscale().sws_getCachedContext(static_cast<SwsContext*>(m_scaler), frame.width, frame.height,
                                                  AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                                  nullptr, nullptr);
    // Stored before the null check: sws_getCachedContext may have freed the old context, and
    // keeping that pointer would have the destructor free it twice.
    m_scaler = scaler;
    if (!scaler) return false;
    bgra->assign(std::size_t(w) * h, 0);
    const uint8_t* source[4] = {frame.y.data(), frame.u.data(), frame.v.data(), nullptr};
    const int source_stride[4] = {frame.width, frame.chromaWidth(), frame.chromaWidth(), 0};
    uint8_t* target[4] = {reinterpret_cast<uint8_t*>(bgra->data()), nullptr, nullptr, nullptr};
    // Four bytes per pixel and no padding: a width of 1440 gives rows of 5760 bytes.
    const int target_stride[4] = {w * 4, 0, 0, 0};
    swscale().sws_scale(scaler, source, source_stride, 0, frame.height, target, target_stride);
    *rect = place;
    return true;
}

HRESULT Vmr7Renderer::SetRenderingMode(uint32_t mode) {
    return mode == VMRMode_Windowless ? S_OK : E_INVALIDARG;
}

HRESULT Vmr7Renderer::GetNativeVideoSize(long* width, long* height, long* aspect_x, long* aspect_y) {
    VideoFormat f;
    MediaType mt;
    if (m_input->ConnectionMediaType(&mt) != S_OK || !mt.GetFormat(FORMAT_VideoInfo, f)) return VFW_E_NOT_CONNECTED;
    if (width) *width = f.width;
    if (height) *height = f.height;
    if (aspect_x) *aspect_x = f.aspect_x > 0 ? f.aspect_x : f.width;
    if (aspect_y) *aspect_y = f.aspect_y > 0 ? f.aspect_y : f.height;
    return S_OK;
}

// The source rectangle is ignored, and a null destination keeps the earlier one. An empty
// destination is accepted, an inverted one refused. Nothing is converted here: the next paint or
// copy finds that the place differs from m_bgra_rect and converts then.
HRESULT Vmr7Renderer::SetVideoPosition(const ui::RECT*, const ui::RECT* destination) {
    if (!destination) return S_OK;
    if (destination->right < destination->left || destination->bottom < destination->top) return E_INVALIDARG;
    std::lock_guard g(m_picture_lock);
    m_destination = *destination;
    m_destination_set = true;
    return S_OK;
}

HRESULT Vmr7Renderer::GetVideoPosition(ui::RECT* source, ui::RECT* destination) {
    std::lock_guard g(m_picture_lock);
    if (source) *source = m_frame ? ui::RECT{0, 0, m_frame->width, m_frame->height} : ui::RECT{0, 0, 0, 0};
    if (destination) *destination = m_destination;
    return S_OK;
}

HRESULT Vmr7Renderer::SetAspectRatioMode(uint32_t mode) {
    if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX) return E_INVALIDARG;
    std::lock_guard g(m_picture_lock);
    m_aspect_mode = mode;
    return S_OK;
}

HRESULT Vmr7Renderer::SetVideoClippingWindow(ui::HWND window) {
    if (window && !ui::IsWindow(window)) return E_INVALIDARG;
    std::lock_guard g(m_picture_lock);
    m_window = window;
    return S_OK;
}

HRESULT Vmr7Renderer::RepaintVideo(ui::HWND window, ui::HDC dc) {
    if (!dc) return E_POINTER;
    // Cleared before the picture is read. Cleared after drawing, it could swallow a picture that
    // arrived meanwhile: no message would be posted for it and it would stay unpainted.
    m_repaint_posted = false;
    ui::RECT client{};
    ui::GetClientRect(window, &client);
    std::lock_guard g(m_picture_lock);
    if (m_frame && !SameRect(PlaceLocked(*m_frame), m_bgra_rect)) ConvertLocked();
    const ui::RECT& place = m_bgra_rect;
    const bool picture = m_frame && !m_bgra.empty();
    if (!picture) {
        FillBlack(dc, client);
        return S_OK;
    }
    // The bars: everything of the client area around the picture.
    FillBlack(dc, ui::RECT{client.left, client.top, client.right, place.top});
    // For a picture at {240, 0, 1680, 1080} in a 1920x1080 client area, the top and bottom bars
    // are empty and the side bars cover 0 to 240 and 1680 to 1920.
    FillBlack(dc, ui::RECT{client.left, place.bottom, client.right, client.bottom});
    FillBlack(dc, ui::RECT{client.left, place.top, place.left, place.bottom});
    FillBlack(dc, ui::RECT{place.right, place.top, client.right, place.bottom});
    const int w = place.right - place.left, h = place.bottom - place.top;
    ui::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // A negative height marks the rows as running from the top down, as the scaler wrote them; a
    // positive one would show the picture upside down.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = ui::BI_RGB;
    // Source and target have the same size, so this only copies; the scaling was done in
    // ConvertLocked.
    ui::StretchDIBits(dc, place.left, place.top, w, h, 0, 0, w, h, m_bgra.data(), &info, ui::DIB_RGB_COLORS,
                      ui::SRCCOPY);
    return S_OK;
}

HRESULT Vmr7Renderer::DisplayModeChanged() {
    std::lock_guard g(m_picture_lock);
    // The next paint converts again.
    m_bgra_rect = ui::RECT{0, 0, 0, 0};
    return S_OK;
}

ComPtr<IBaseFilter> CreateVmr7Renderer() {
    return ComPtr<IBaseFilter>::Attach(static_cast<BaseFilter*>(new Vmr7Renderer()));
}

} // namespace graph
