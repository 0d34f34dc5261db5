// How playback applies ReplayGain: the settings service through which every
// part of the program reads, changes and watches the four settings (source
// mode, processing mode and the two preamps), kept as one 16-byte record.
#pragma once

#include "sdk/metadb/file_info.h"
#include "sdk/service/service.h"

namespace platform {
struct window_handle;
}

// Told of every change of the settings, on the thread that made it (the main
// thread in practice).
class replaygain_settings_listener {
public:
    // The new settings.
    virtual void on_settings_changed(const replaygain_mode_settings& settings) = 0;

protected:
    ~replaygain_settings_listener() = default;
};

// Exactly one service of this class exists.
class replaygain_settings_manager : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_settings_manager, service_base,
                          {0xA00CB77D, 0xED72, 0x4031, {0x80, 0x6B, 0x4E, 0x45, 0xAF, 0x99, 0x52, 0x41}})
public:
    // Position 3: the stored settings. Any thread.
    virtual void get_settings(replaygain_mode_settings& out) = 0;
    // Position 4: the settings panel as a child of parent with the given
    // control id, filled from initial. Main thread.
    virtual platform::window_handle create_panel(const replaygain_mode_settings& initial,
                                                 const platform::window_handle& parent, int id,
                                                 bool flag) = 0;
    // Position 5: the settings a panel shows. Main thread.
    virtual void read_panel(const platform::window_handle& panel, replaygain_mode_settings& out) = 0;
    // Position 6: the modal settings dialog over settings; true when closed
    // with OK (settings then holds the user's choice). title may be null.
    // Main thread.
    virtual bool run_dialog(replaygain_mode_settings& settings, const platform::window_handle& parent,
                            const char* title) = 0;
    // Position 7: stores the settings, hands them to playback, then tells
    // every listener. Main thread.
    virtual void set_settings(const replaygain_mode_settings& settings) = 0;
    // Position 8: shows settings in a panel. Main thread.
    virtual void write_panel(const platform::window_handle& panel,
                             const replaygain_mode_settings& settings) = 0;
    // Position 9: the settings of a fresh profile. Any thread.
    virtual void get_defaults(replaygain_mode_settings& out) = 0;

    // Throws exception_service_not_found or exception_service_duplicated
    // when there is not exactly one.
    static service_ptr_t<replaygain_settings_manager> get() {
        return std_api_get<replaygain_settings_manager>();
    }
};

class replaygain_settings_manager_v2 : public replaygain_settings_manager {
    TAM_SERVICE_INTERFACE(replaygain_settings_manager_v2, replaygain_settings_manager,
                          {0x2DD58954, 0x09E0, 0x4B3B, {0xAE, 0xE6, 0x48, 0x4E, 0x83, 0x11, 0x1A, 0x73}})
public:
    // Position 10. The listener must stay alive until it is removed. Main
    // thread.
    virtual void add_listener(replaygain_settings_listener* listener) = 0;
    // Position 11. A listener may remove itself (or another) inside
    // on_settings_changed; the others are still told. Main thread.
    virtual void remove_listener(replaygain_settings_listener* listener) = 0;
};
