// The canvas's message map.
#include "plugins/video/input/video/canvas_window.h"

#include <algorithm>

#include "platform/ui/core/native_subwindow.h"
#include "platform/ui/core/window.h"
#include "plugins/video/input/graph/renderers/native_surface.h"

namespace zu::video {

namespace {
constexpr ui::UINT_PTR kSubclassId = 2001;
}

// The subclass entry holds this object's address as its reference data, so it has to go before the
// object does. IsWindow covers a window that was destroyed earlier.
CCanvasWnd::~CCanvasWnd() {
    std::lock_guard g(m_lock);
    if (m_window && ui::IsWindow(m_window)) ui::RemoveWindowSubclass(m_window, &CCanvasWnd::Procedure, kSubclassId);
    m_window = nullptr;
}

bool CCanvasWnd::SubclassWindow(ui::HWND window) {
    std::lock_guard g(m_lock);
    if (m_window || !window) return false;
    if (!ui::SetWindowSubclass(window, &CCanvasWnd::Procedure, kSubclassId, reinterpret_cast<ui::DWORD_PTR>(this)))
        return false;
    // Set after the subclassing succeeded, so a failed call leaves the canvas free for another
    // try.
    m_window = window;
    return true;
}

ui::HWND CCanvasWnd::Window() {
    std::lock_guard g(m_lock);
    return m_window;
}

void CCanvasWnd::AddMessage(uint32_t message) {
    std::lock_guard g(m_lock);
    // Numbers add up over all handlers; RemoveMessageMap takes none of them out again.
    m_messages.insert(message);
}

uintptr_t CCanvasWnd::AddMessageMap(graph::DsMessageMap* map) {
    std::lock_guard g(m_lock);
    if (!map || !m_window || std::find(m_handlers.begin(), m_handlers.end(), map) != m_handlers.end()) return 0;
    m_handlers.push_back(map);
    return reinterpret_cast<uintptr_t>(m_window);
}

void CCanvasWnd::RemoveMessageMap(graph::DsMessageMap* map) {
    std::lock_guard g(m_lock);
    // Waits for a Dispatch running on another thread, so a handler is no longer inside a message
    // from there once this returns. An unknown map changes nothing.
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), map), m_handlers.end());
}

bool CCanvasWnd::Dispatch(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                          ui::LRESULT* result) {
    std::lock_guard g(m_lock);
    if (!m_messages.count(message)) return false;
    // A handler may add or remove handlers while it runs, which would invalidate iterators into
    // m_handlers itself.
    const std::vector<graph::DsMessageMap*> handlers = m_handlers;
    for (graph::DsMessageMap* handler : handlers) {
        // With A and B registered, A may unregister B from inside its message; the copy still
        // names B, and this look at the live list keeps the stale pointer from being called.
        if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) continue;
        intptr_t answer = 0;
        if (handler->ProcessWindowMessage(reinterpret_cast<uintptr_t>(window), message, wparam, lparam, answer)) {
            *result = answer;
            return true;
        }
    }
    return false;
}

void CCanvasWnd::Forget() {
    std::lock_guard g(m_lock);
    if (m_window) ui::RemoveWindowSubclass(m_window, &CCanvasWnd::Procedure, kSubclassId);
    m_window = nullptr;
}

ui::LRESULT CCanvasWnd::Procedure(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::UINT_PTR, ui::DWORD_PTR self) {
    auto* canvas = reinterpret_cast<CCanvasWnd*>(self);
    // A renderer that draws past the window layer asks for the canvas's
    // native subwindow, and gives it back when it leaves.
    if (message == graph::NativeSurfaceMessage()) {
        if (wparam) return static_cast<ui::LRESULT>(ui::native_subwindow(window));
        ui::release_native_subwindow(window);
        return 0;
    }
    ui::LRESULT result = 0;
    if (canvas->Dispatch(window, message, wparam, lparam, &result)) return result;
    if (message == ui::WM_DESTROY) canvas->Forget();
    return ui::DefSubclassProc(window, message, wparam, lparam);
}

} // namespace zu::video
