// A desktop renderer's own display connection and the check of its thread.
#include "plugins/video/input/graph/renderers/shm/drawing_connection.h"

#include <cstdio>
#include <cstdlib>

namespace graph {

DrawingConnection::DrawingConnection(const char* renderer, const std::string& display)
    : m_renderer(renderer), m_owner(std::this_thread::get_id()) {
    m_xlib = ::graph::xlib().XOpenDisplay(display.c_str());
    if (!m_xlib) return;
    xlib_xcb().XSetEventQueueOwner(m_xlib, XCBOwnsEventQueue);
    m_xcb = xlib_xcb().XGetXCBConnection(m_xlib);
}

Display* DrawingConnection::xlib() const {
    CheckThread("used");
    return m_xlib;
}

xcb_connection_t* DrawingConnection::xcb() const {
    CheckThread("used");
    return m_xcb;
}

void DrawingConnection::Close() {
    if (!m_xlib) return;
    CheckThread("closed");
    ::graph::xlib().XCloseDisplay(m_xlib);
    m_xlib = nullptr;
    m_xcb = nullptr;
}

bool DrawingConnection::checked() {
#if !defined(NDEBUG) || defined(TAM_THREAD_CHECKS)
    return true;
#else
    return false;
#endif
}

void DrawingConnection::CheckThread(const char* use) const {
    if (!checked() || std::this_thread::get_id() == m_owner) return;
    // Loud and at once: a report later, or a log line, would come after the
    // interleaved requests had already corrupted the connection.
    std::fprintf(
        stderr,
        "video: %s renderer: its display connection was %s on a thread that is not its drawing thread\n",
        m_renderer, use);
    std::fflush(stderr);
    std::abort();
}

} // namespace graph
