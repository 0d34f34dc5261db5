// The library selection playlist: an ordinary playlist, marked by a
// property, whose content follows what the user selects in the media
// library's views, made active on each change when the user wants it. It
// exists while its setting is on; turning the setting off removes it. The
// start-up service below keeps it. Main thread.
#pragma once

#include "foundation/zcl/guid.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/metadb.h"
#include "sdk/ui/ui_selection.h"

namespace tlyn_shell {

// The playlist property (empty) that marks the playlist.
inline constexpr GUID library_selection_marker = {
    0x28605096, 0x3C3C, 0x493E, {0xBE, 0x99, 0x82, 0x9C, 0x6B, 0x0D, 0xB2, 0xF8}};
// The settings: keep the playlist (default off); make it active whenever
// its content changes (default on). Integers in the configuration store,
// non-zero meaning on.
inline constexpr const char* library_selection_enabled_key = "cfg_var.BD08BD35-4776-49D9-8D18-7667AF0F2987";
inline constexpr const char* library_selection_activate_key = "cfg_var.C0A548FF-4BCC-406B-B0B8-37500C89EE92";
// The name a new marked playlist gets.
inline constexpr const char* library_selection_name = "Library Selection";

class library_selection_playlist : private ui_selection_callback {
public:
    library_selection_playlist();
    ~library_selection_playlist();
    library_selection_playlist(const library_selection_playlist&) = delete;
    library_selection_playlist& operator=(const library_selection_playlist&) = delete;

    // Reads both settings, follows their changes and subscribes to the
    // selection after the message being handled now.
    void on_init();
    // Lets go of the selection and the settings.
    void on_quit();

    // Subscribes to the library's selection when the feature is on and the
    // program runs, else lets go of it. Throws
    // exception_service_extension_not_found without the selection
    // service's third interface.
    void resubscribe();
    // Copies a changed, non-empty library selection into the playlist.
    void update();
    // The playlist (made when there is none) gets the last selection.
    void fill();
    // Removes every marked playlist, leaving one active playlist.
    void remove();

    bool subscribed() const { return m_subscribed; }

private:
    void on_selection_changed(const metadb_handle_list_t& selection) override;
    void on_enabled_changed();
    void on_activate_changed();

    class listener : public tlyn::configStoreListener {
    public:
        listener(library_selection_playlist& owner, void (library_selection_playlist::*what)())
            : m_owner(owner), m_what(what) {}
        void changed() override { (m_owner.*m_what)(); }

    private:
        library_selection_playlist& m_owner;
        void (library_selection_playlist::*m_what)();
    };

    bool m_enabled = false;
    bool m_activate = true;
    bool m_subscribed = false;
    bool m_listening = false;
    metadb_handle_list_t m_last_selection;
    listener m_enabled_listener{*this, &library_selection_playlist::on_enabled_changed};
    listener m_activate_listener{*this, &library_selection_playlist::on_activate_changed};
};

} // namespace tlyn_shell
