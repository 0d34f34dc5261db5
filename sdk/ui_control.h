// The user interface's control service, as components reach it: the main
// window's visibility, the program's icon, the preferences at a page, and
// temporary texts in the status area. Declaration only; the user-interface
// shell registers the one service. Main thread.
#pragma once

#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

// A temporary text in a status area: the objects handed to clients, and the
// status hosts that show them. Releasing a client's last reference gives the
// status area its normal text back.
class status_text_override : public service_base {
    TAM_SERVICE_INTERFACE(status_text_override, service_base,
                          {0x392B88DE, 0x50FC, 0x43B0, {0x9F, 0x03, 0x2D, 0x79, 0xB0, 0x71, 0xCA, 0xF6}})
public:
    // Position 3: shows the UTF-8 text instead of the normal one.
    virtual void override_text(const char* text) = 0;
    // Position 4: the normal text again.
    virtual void revert_text() = 0;
};

// Opaque icon handle of the window layer.
struct ui_control_icon;

class ui_control : public service_base {
    TAM_SERVICE_INTERFACE(ui_control, service_base,
                          {0x2DC57FF7, 0x476D, 0x42F5, {0xA0, 0x5A, 0x60, 0x49, 0x98, 0x96, 0x13, 0x4A}})
public:
    // Position 3: false when no user-interface module runs.
    virtual bool is_visible() = 0;
    // Position 4.
    virtual void activate() = 0;
    // Position 5.
    virtual void hide() = 0;
    // Position 6: the program's icon at the system's default size.
    virtual ui_control_icon* get_main_icon() = 0;
    // Position 7: the program's icon at the size.
    virtual ui_control_icon* load_main_icon(unsigned width, unsigned height) = 0;
    // Position 8: the preferences at the page (the null GUID: the default).
    virtual void show_preferences(const GUID& page) = 0;
    // Position 9: a new override object in out; false when the user
    // interface offers no status text.
    virtual bool override_status_text_create(service_ptr_t<status_text_override>& out) = 0;
};

class ui_control_v2 : public ui_control {
    TAM_SERVICE_INTERFACE(ui_control_v2, ui_control,
                          {0x6FC5D5C3, 0x13AA, 0x4F7F, {0x97, 0x8D, 0x89, 0x6B, 0x9B, 0x90, 0x4A, 0x05}})
public:
    // Position 10: host shows the status texts while a window of window's
    // tree is active.
    virtual void register_status_host(platform::window_handle window,
                                      service_ptr_t<status_text_override> host) = 0;
    // Position 11.
    virtual void unregister_status_host(platform::window_handle window) = 0;
};
