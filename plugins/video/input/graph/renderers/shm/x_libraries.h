// The X libraries the desktop renderers draw with, opened when a renderer is
// first made on a desktop: a start that shows no video on one maps none of
// them. Each renderer opens its own Xlib connection and draws through XCB on
// it.
#pragma once

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/system/shared_library.h"

namespace graph {

// Xlib's side: the connection.
struct xlib_api {
    platform::shared_library library{"libX11.so.6", "Video on the desktop"};
    TAM_LIBRARY_ENTRY(XOpenDisplay)
    TAM_LIBRARY_ENTRY(XCloseDisplay)
};

// The XCB connection under it.
struct xlib_xcb_api {
    platform::shared_library library{"libX11-xcb.so.1", "Video on the desktop"};
    TAM_LIBRARY_ENTRY(XGetXCBConnection)
    TAM_LIBRARY_ENTRY(XSetEventQueueOwner)
};

// XCB and its shared-memory extension.
struct xcb_shm_api {
    platform::shared_library library{"libxcb-shm.so.0", "Video on the desktop"};
    TAM_LIBRARY_ENTRY(xcb_change_window_attributes_checked)
    TAM_LIBRARY_ENTRY(xcb_connection_has_error)
    TAM_LIBRARY_ENTRY(xcb_create_gc)
    TAM_LIBRARY_ENTRY(xcb_flush)
    TAM_LIBRARY_ENTRY(xcb_free_gc)
    TAM_LIBRARY_ENTRY(xcb_generate_id)
    TAM_LIBRARY_ENTRY(xcb_get_extension_data)
    TAM_LIBRARY_ENTRY(xcb_get_geometry)
    TAM_LIBRARY_ENTRY(xcb_get_geometry_reply)
    TAM_LIBRARY_ENTRY(xcb_poll_for_event)
    TAM_LIBRARY_ENTRY(xcb_poly_fill_rectangle)
    TAM_LIBRARY_ENTRY(xcb_request_check)
    TAM_LIBRARY_ENTRY(xcb_shm_attach_checked)
    TAM_LIBRARY_ENTRY(xcb_shm_detach)
    TAM_LIBRARY_ENTRY(xcb_shm_id) // the extension's identity (data, not a function)
    TAM_LIBRARY_ENTRY(xcb_shm_put_image_checked)
    TAM_LIBRARY_ENTRY(xcb_shm_query_version)
    TAM_LIBRARY_ENTRY(xcb_shm_query_version_reply)
};

inline const xlib_api& xlib() {
    static const xlib_api api;
    return api;
}

inline const xlib_xcb_api& xlib_xcb() {
    static const xlib_xcb_api api;
    return api;
}

inline const xcb_shm_api& xcb_shm() {
    static const xcb_shm_api api;
    return api;
}

} // namespace graph
