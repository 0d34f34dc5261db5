// The display connection a desktop renderer draws on: opened, used and
// closed by one thread, the renderer's drawing thread, so that neither the
// UI thread's connection nor a lock around Xlib is ever needed for video.
//
// Xlib and XCB take a request from any thread without a word, and a second
// thread's requests would interleave with the drawing thread's replies and
// events. Builds with thread checks (debug and test builds) therefore stop
// the process, with a message naming the renderer, when the connection is
// used or closed on any thread but the one that opened it.
//
// Threads: the opening thread only, in every operation.
#pragma once

#include <string>
#include <thread>

#include "plugins/video/input/graph/renderers/shm/x_libraries.h"

namespace graph {

class DrawingConnection {
public:
    // Opens display on the calling thread, which owns the connection from
    // then on; open() says whether it opened. Its errors come back to the
    // owner as replies and events (XCB owns the event queue), never to the
    // process's Xlib error handler. renderer names it in a failed check.
    DrawingConnection(const char* renderer, const std::string& display);
    ~DrawingConnection() { Close(); }
    DrawingConnection(const DrawingConnection&) = delete;
    DrawingConnection& operator=(const DrawingConnection&) = delete;

    bool open() const { return m_xlib != nullptr; }
    // The connection, as Xlib and as XCB see it; nullptr once closed.
    Display* xlib() const;
    xcb_connection_t* xcb() const;
    // Closes the connection; nothing when it is closed.
    void Close();

    // Whether this build stops the process at a use from another thread.
    static bool checked();

private:
    void CheckThread(const char* use) const;

    const char* m_renderer;
    std::thread::id m_owner;
    Display* m_xlib = nullptr;
    xcb_connection_t* m_xcb = nullptr;
};

} // namespace graph
