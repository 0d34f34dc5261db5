// The user-interface module: the component that draws the main window. Any
// number of components may register one; the program runs exactly one of
// them, chosen at start-up. Its colours and fonts come from its
// configuration manager, or from the built-in light/dark fallback.
//
// Every operation of these interfaces belongs to the main thread, except the
// configuration manager's queries, which any thread may make.
#pragma once

#include <cstdint>

#include "platform/system/main_loop.h"
#include "sdk/service/core_api.h"
#include "sdk/service/service.h"

namespace ui {
struct font_tag;
}

// The core's message hook for the main window. The module calls it first
// for every message of its main window; when the core takes the message it
// sets *handled and the result is the message's answer.
using user_interface_hook = intptr_t (*)(core_window_handle window, uint32_t message, uintptr_t wparam,
                                         intptr_t lparam, bool* handled);

// Start-up flags handed to user_interface_v4::init_ex.
namespace user_interface_flags {
inline constexpr uint32_t hide = 1;         // the "hide" switch: start hidden
inline constexpr uint32_t no_dark_mode = 2; // the "nodarkmode" switch
} // namespace user_interface_flags

class user_interface : public service_base {
    TAM_SERVICE_INTERFACE(user_interface, service_base,
                          {0x1ADD4DC4, 0xB278, 0x4A0C, {0xA1, 0x05, 0x26, 0x29, 0xF4, 0xB3, 0x12, 0xF4}})
public:
    // Position 3. The module's name (UTF-8), shown in the selection list and
    // in crash reports.
    virtual const char* get_name() = 0;
    // Position 4. Creates and shows the main window; its handle, or an empty
    // one on failure. The module passes every message of that window to hook
    // first.
    virtual core_window_handle init(user_interface_hook hook) = 0;
    // Position 5. Destroys the main window and releases what the module holds.
    virtual void shutdown() = 0;
    // Position 6. Shows the main window and brings it to the front.
    virtual void activate() = 0;
    // Position 7.
    virtual void hide() = 0;
    // Position 8. Whether the main window is shown now.
    virtual bool is_visible() = 0;
    // Position 9. The module's identity.
    virtual GUID get_guid() = 0;
    // Position 10. Shows text (UTF-8) in the module's status area in place of
    // its own, until revert_status_text.
    virtual void override_status_text(const char* text) = 0;
    // Position 11.
    virtual void revert_status_text() = 0;
    // Position 12. Shows the playing track, as the main-menu command asks.
    virtual void show_now_playing() = 0;
};

class user_interface_v2 : public user_interface {
    TAM_SERVICE_INTERFACE(user_interface_v2, user_interface,
                          {0x5F5AC82B, 0x44A7, 0x4872, {0xB7, 0x86, 0x1C, 0x1F, 0xC6, 0x56, 0x6B, 0x60}})
public:
    // Position 13. Whether the module declares the capability (below).
    virtual bool query_capability(const GUID& capability) = 0;
};

class ui_config_manager;

class user_interface_v3 : public user_interface_v2 {
    TAM_SERVICE_INTERFACE(user_interface_v3, user_interface_v2,
                          {0x4FA87B73, 0x07E4, 0x4814, {0x8F, 0x70, 0x66, 0x28, 0x7A, 0x18, 0x8B, 0xAA}})
public:
    // Position 14. A new reference to the module's colour and font provider.
    virtual service_ptr_t<ui_config_manager> create_config_manager() = 0;
};

class user_interface_v4 : public user_interface_v3 {
    TAM_SERVICE_INTERFACE(user_interface_v4, user_interface_v3,
                          {0xD9069882, 0x51ED, 0x4F05, {0x82, 0x46, 0x9B, 0x50, 0x82, 0xE0, 0x25, 0x26}})
public:
    // Position 15. init with the start-up flags (user_interface_flags).
    virtual core_window_handle init_ex(user_interface_hook hook, uint32_t flags) = 0;
};

// Capabilities asked through user_interface_v2::query_capability.
// The module handles media keys itself: the core sets up none of its own.
inline constexpr GUID capability_handles_media_keys = {
    0xE5950632, 0x750D, 0x4265, {0x8C, 0xEA, 0x6C, 0xF2, 0x77, 0x91, 0x44, 0x40}};
// The module handles the desktop's transport controls: the core starts no
// media-controls bridge and registers its shell hook instead.
inline constexpr GUID capability_handles_transport_controls = {
    0xE35156B2, 0xFBAC, 0x450D, {0xA3, 0xF7, 0xF1, 0xDA, 0x46, 0xB6, 0xDF, 0x8D}};

// The module of the standard user-interface component, the default choice
// and the only one run in safe mode.
inline constexpr GUID standard_user_interface_guid = {
    0x6EBCE8DE, 0xA55C, 0x4E09, {0x9E, 0xFE, 0xA8, 0xB6, 0xA6, 0x6D, 0x69, 0xFD}};

// Told when the colours or fonts of a configuration manager change. Main
// thread.
class ui_config_callback {
public:
    virtual void ui_fonts_changed() = 0;
    virtual void ui_colors_changed() = 0;

protected:
    ~ui_config_callback() = default;
};

// Colours and fonts of the running user interface. Obtain it by creating a
// service of this class: the running module's manager once start-up has
// bound it, the built-in fallback before that.
class ui_config_manager : public service_base {
    TAM_SERVICE_INTERFACE(ui_config_manager, service_base,
                          {0x199050A6, 0xD0FE, 0x47AF, {0x9B, 0xD7, 0xFC, 0x74, 0x59, 0x9E, 0x47, 0xBD}})
public:
    // Positions 3 and 4. Main thread.
    virtual void add_callback(ui_config_callback* callback) = 0;
    virtual void remove_callback(ui_config_callback* callback) = 0;
    // Position 5. The colour (0x00BBGGRR) that stands for what; false when
    // the caller should use its own default. Any thread.
    virtual bool query_color(const GUID& what, uint32_t& out) = 0;
    // Position 6. The font that stands for what; the manager keeps it. Any
    // thread.
    virtual ui::font_tag* query_font(const GUID& what) = 0;
};

class ui_config_manager_v2 : public ui_config_manager {
    TAM_SERVICE_INTERFACE(ui_config_manager_v2, ui_config_manager,
                          {0x2ED12611, 0xDA05, 0x4AB9, {0x87, 0x5B, 0xFB, 0x1B, 0x5C, 0x39, 0xCD, 0xC2}})
public:
    // Position 7. The desktop's colour set changed (its light or dark
    // scheme): a manager that follows the desktop tells its callbacks; the
    // built-in fallback does nothing. Main thread.
    virtual void system_colors_changed() = 0;
};

namespace ui_config_colors {
// Answers 0 (black) in dark mode and 0xFFFFFF (white) in light mode; callers
// test for 0.
inline constexpr GUID dark_mode = {
    0x9050BCA9, 0x04ED, 0x40E9, {0xB0, 0xFC, 0x9C, 0x67, 0x9C, 0xC2, 0x28, 0x6D}};
inline constexpr GUID text = {0x5DD38BE7, 0xFF8A, 0x416F, {0x88, 0x2D, 0xA4, 0x8E, 0x31, 0x87, 0x85, 0xB2}};
inline constexpr GUID background = {
    0x16FC40C1, 0x1CBA, 0x4385, {0x93, 0x3B, 0xE9, 0x32, 0x7F, 0x6E, 0x35, 0x1F}};
inline constexpr GUID hot_tracking = {
    0xD2F98042, 0x3E6A, 0x423A, {0xB8, 0x66, 0x65, 0x01, 0xFE, 0xA9, 0x75, 0x93}};
inline constexpr GUID selection = {
    0xEBE1A36B, 0x7E0A, 0x469A, {0x8E, 0xC5, 0xCF, 0x03, 0x12, 0x90, 0x40, 0xB5}};
} // namespace ui_config_colors

// The start-up step of the user interface as the core runs it. The shell
// registers the one service; without it the program runs without a main
// window. Main thread.
class user_interface_startup : public service_base {
    TAM_SERVICE_INTERFACE(user_interface_startup, service_base,
                          {0x3C51A6E2, 0x9F07, 0x4D1B, {0x8E, 0x64, 0x2A, 0xD0, 0x5B, 0x71, 0xC9, 0x3F}})
public:
    // Position 3. Chooses and starts the module with the start-up flags and
    // returns its main window. Empty when the program has no module and
    // never had one: the start goes on without a main window. Throws
    // exception_messagebox and exception_shutdownrequest (start-up ends) and
    // whatever the module throws.
    virtual core_window_handle init(uint32_t flags) = 0;
    // Position 4. The running module's shutdown; then the module is
    // released. Nothing when none runs.
    virtual void shutdown() = 0;
};
