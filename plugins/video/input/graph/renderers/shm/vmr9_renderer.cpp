// The VMR-9 slot's renderer: the drawing thread, its connection and its
// shared-memory segment.
#include "plugins/video/input/graph/renderers/shm/vmr9_renderer.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/core/message.h"
#include "platform/ui/core/native_subwindow.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/renderers/native_surface.h"
#include "plugins/video/input/graph/renderers/shm/drawing_connection.h"
#include "plugins/video/input/graph/renderers/shm/x_libraries.h"

namespace graph {

namespace {

using util::log::Logger;
using util::log::Severity;

// How long the drawing thread sleeps at most between looks at its
// connection's events.
constexpr auto kEventPoll = std::chrono::milliseconds(20);
// How long making the renderer waits for the drawing thread to say whether
// it can draw.
constexpr auto kStartWait = std::chrono::seconds(10);

// A checked request's failure; false when it succeeded.
bool Failed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_shm().xcb_request_check(c, cookie);
    std::free(error);
    return error != nullptr;
}

// A shared-memory segment both sides attached. Drawing thread only.
class Segment {
public:
    // A segment of at least size bytes: false when the system or the X
    // server refuses it (nothing is kept then).
    bool Make(xcb_connection_t* c, std::size_t size) {
        Free(c);
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* at = ::shmat(id, nullptr, 0);
        // Removed as soon as this side holds it, before the server's attach
        // (a round trip that can take long on a loaded machine): the segment
        // then goes with the last detach, even when the process is killed
        // meanwhile. Linux lets the server attach a segment marked so.
        ::shmctl(id, IPC_RMID, nullptr);
        if (at == reinterpret_cast<void*>(-1)) return false;
        const uint32_t seg = xcb_shm().xcb_generate_id(c);
        const bool attached = !Failed(c, xcb_shm().xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 1));
        if (!attached) {
            ::shmdt(at);
            return false;
        }
        m_address = static_cast<uint8_t*>(at);
        m_size = size;
        m_seg = seg;
        return true;
    }
    void Free(xcb_connection_t* c) {
        if (!m_address) return;
        xcb_shm().xcb_shm_detach(c, m_seg);
        xcb_shm().xcb_flush(c);
        ::shmdt(m_address);
        m_address = nullptr;
        m_size = 0;
    }
    uint8_t* Address() const { return m_address; }
    std::size_t Size() const { return m_size; }
    uint32_t Id() const { return m_seg; }

private:
    uint8_t* m_address = nullptr;
    std::size_t m_size = 0;
    uint32_t m_seg = 0;
};

// The parts of destination outside place: the black bars.
std::vector<xcb_rectangle_t> Bars(const ui::RECT& destination, const ui::RECT& place) {
    std::vector<xcb_rectangle_t> out;
    auto add = [&](long l, long t, long r, long b) {
        if (r > l && b > t)
            out.push_back(xcb_rectangle_t{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<uint16_t>(r - l),
                                          static_cast<uint16_t>(b - t)});
    };
    const ui::RECT& d = destination;
    add(d.left, d.top, d.right, place.top);
    add(d.left, place.bottom, d.right, d.bottom);
    add(d.left, place.top, place.left, place.bottom);
    add(place.right, place.top, d.right, place.bottom);
    return out;
}

} // namespace

Vmr9Renderer::Vmr9Renderer() : Vmr7Renderer(CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9") {}

Vmr9Renderer::~Vmr9Renderer() { StopDrawing(); }

HRESULT Vmr9Renderer::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    GRAPH_ANSWER(IVMRFilterConfig9)
    GRAPH_ANSWER(IVMRWindowlessControl9)
    // The VMR-7 slot's controls are not this slot's.
    if (id == IVMRFilterConfig::iid || id == IVMRWindowlessControl::iid) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return Vmr7Renderer::QueryInterface(id, out);
}

HRESULT Vmr9Renderer::SetVideoPosition(const ui::RECT* source, const ui::RECT* destination) {
    const HRESULT hr = Vmr7Renderer::SetVideoPosition(source, destination);
    if (SUCCEEDED(hr)) Redraw();
    return hr;
}

HRESULT Vmr9Renderer::SetAspectRatioMode(uint32_t mode) {
    const HRESULT hr = Vmr7Renderer::SetAspectRatioMode(mode);
    if (SUCCEEDED(hr)) Redraw();
    return hr;
}

HRESULT Vmr9Renderer::SetVideoClippingWindow(ui::HWND window) {
    // No window: the drawing stops before the window it drew on goes, so
    // that nothing is drawn into an X window that is being destroyed.
    if (!window) {
        StopDrawing();
        return S_OK;
    }
    if (!window || !ui::IsWindow(window) || m_drawer.joinable()) return E_FAIL;
    if (!xlib().library.loaded() || !xlib_xcb().library.loaded() || !xcb_shm().library.loaded()) return E_FAIL;
    const auto surface = static_cast<unsigned long>(ui::SendMessage(window, NativeSurfaceMessage(), 1, 0));
    if (!surface) return E_FAIL;
    const std::string display = ui::native_display_name();
    bool drawing = false;
    if (!display.empty()) {
        {
            std::lock_guard g(m_draw_lock);
            m_started = 0;
            m_quit = false;
        }
        m_drawer = std::thread([this, display, surface] { Draw(display, surface); });
        std::unique_lock g(m_draw_lock);
        m_draw_wake.wait_for(g, kStartWait, [&] { return m_started != 0; });
        drawing = m_started == 1;
    }
    if (!drawing) {
        StopDrawing();
        ui::SendMessage(window, NativeSurfaceMessage(), 0, 0);
        return E_FAIL;
    }
    m_canvas = window;
    m_surface = surface;
    return Vmr7Renderer::SetVideoClippingWindow(window);
}

HRESULT Vmr9Renderer::RepaintVideo(ui::HWND, ui::HDC dc) {
    if (!dc) return E_POINTER;
    Redraw();
    return S_OK;
}

HRESULT Vmr9Renderer::DisplayModeChanged() {
    Vmr7Renderer::DisplayModeChanged();
    Redraw();
    return S_OK;
}

void Vmr9Renderer::PictureReady(ui::HWND) { Redraw(); }

void Vmr9Renderer::Redraw() {
    {
        std::lock_guard g(m_draw_lock);
        m_draw_due = true;
    }
    m_draw_wake.notify_all();
}

void Vmr9Renderer::StopDrawing() {
    {
        std::lock_guard g(m_draw_lock);
        m_quit = true;
    }
    m_draw_wake.notify_all();
    if (m_drawer.joinable()) m_drawer.join();
}

void Vmr9Renderer::Draw(std::string display, unsigned long surface) {
    const auto& x = xcb_shm();
    auto started = [&](int how) {
        {
            std::lock_guard g(m_draw_lock);
            m_started = how;
        }
        m_draw_wake.notify_all();
    };
    DrawingConnection connection("VMR9", display);
    if (!connection.open()) return started(-1);
    xcb_connection_t* c = connection.xcb();
    const auto window = static_cast<xcb_window_t>(surface);
    // A request of an extension the server lacks would close the
    // connection: the extension is looked for first.
    const xcb_query_extension_reply_t* extension = x.xcb_get_extension_data(c, x.xcb_shm_id);
    bool usable = extension && extension->present;
    if (usable) {
        xcb_shm_query_version_reply_t* version =
            x.xcb_shm_query_version_reply(c, x.xcb_shm_query_version(c), nullptr);
        usable = version != nullptr;
        std::free(version);
    }
    // The window's Expose events come on this connection too.
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE;
    if (usable) usable = !Failed(c, x.xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &events));
    uint8_t depth = 0;
    if (usable) {
        xcb_get_geometry_reply_t* g = x.xcb_get_geometry_reply(c, x.xcb_get_geometry(c, window), nullptr);
        if (g) depth = g->depth;
        std::free(g);
        usable = depth == 24 || depth == 32;
    }
    Segment segment;
    // A first segment proves the server takes them (a remote one does not).
    if (usable) usable = segment.Make(c, 4096);
    if (!usable) {
        segment.Free(c);
        connection.Close();
        return started(-1);
    }
    const uint32_t gc = x.xcb_generate_id(c);
    const uint32_t gc_values[2] = {0, 0}; // black, no graphics exposures
    x.xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gc_values);
    started(1);

    std::vector<uint32_t> bgra;
    bool reported = false;
    for (;;) {
        bool due = false;
        {
            std::unique_lock g(m_draw_lock);
            m_draw_wake.wait_for(g, kEventPoll, [&] { return m_draw_due || m_quit; });
            if (m_quit) break;
            due = m_draw_due;
            m_draw_due = false;
        }
        c = connection.xcb();
        while (xcb_generic_event_t* e = x.xcb_poll_for_event(c)) {
            // What was covered shows the newest picture again. Errors of
            // unchecked requests (the window went) need nothing.
            if ((e->response_type & 0x7F) == XCB_EXPOSE) due = true;
            std::free(e);
        }
        if (x.xcb_connection_has_error(c)) {
            if (!reported) Logger(Severity::error) << "video: VMR9 renderer: the display connection broke";
            break;
        }
        ui::RECT place{}, destination{};
        if (!due || !CopyPicture(&bgra, &place, &destination)) continue;
        const std::vector<xcb_rectangle_t> bars = Bars(destination, place);
        if (!bars.empty()) x.xcb_poly_fill_rectangle(c, window, gc, static_cast<uint32_t>(bars.size()), bars.data());
        const long w = place.right - place.left, h = place.bottom - place.top;
        const std::size_t need = std::size_t(std::max(0L, w)) * std::size_t(std::max(0L, h)) * 4;
        if (need && bgra.size() * 4 == need) {
            if (need > segment.Size() && !segment.Make(c, need)) {
                if (!reported) Logger(Severity::error) << "video: VMR9 renderer: no shared memory for the picture";
                reported = true;
            } else if (segment.Address()) {
                std::memcpy(segment.Address(), bgra.data(), need);
                const bool failed = Failed(
                    c, x.xcb_shm_put_image_checked(c, window, gc, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                                   0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                                   static_cast<int16_t>(place.left), static_cast<int16_t>(place.top),
                                                   depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.Id(), 0));
                // The window may have gone meanwhile (the canvas closed while
                // the picture was drawn): nothing is drawn, nothing else fails.
                if (!failed && on_drawn) on_drawn();
            }
        }
        x.xcb_flush(c);
    }
    c = connection.xcb();
    x.xcb_free_gc(c, gc);
    segment.Free(c);
    connection.Close();
}

ComPtr<IBaseFilter> CreateVmr9Renderer() {
    return ComPtr<IBaseFilter>::Attach(static_cast<BaseFilter*>(new Vmr9Renderer()));
}

} // namespace graph
