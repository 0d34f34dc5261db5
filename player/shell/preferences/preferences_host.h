// The logic of the Preferences dialog without its window: the live page
// instances, their combined state and the button rules it gives, the
// coalesced state update, the history of shown pages, Apply in one
// configuration transaction, and Reset page. The window side (tree, page
// area, buttons) drives it and is told through preferences_host_actions.
//
// Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/preferences_page.h"

namespace tlyn_shell {

// What the host asks of the program and of its window.
class preferences_host_actions {
public:
    // Posts the one state update (WM_APP + 412) to the dialog.
    virtual void post_state_update() = 0;
    // The busy-task entry turns on or off.
    virtual void busy_changed(bool busy) = 0;
    // Before applying a change that needs a restart: the exit checks, the
    // modal slot, the question and the core's acceptance of the exit with
    // restart. False stops the apply with nothing applied.
    virtual bool confirm_restart() = 0;
    // Opens the configuration transaction that the apply runs in.
    virtual void acquire_transaction() = 0;
    // Releases it, which commits it; may throw. Called once for each
    // acquire, also after a failure.
    virtual void release_transaction() = 0;
    // True once the program is exiting.
    virtual bool is_exiting() = 0;
    // Restarts playback when it plays.
    virtual void restart_playback() = 0;
    // Saves the configuration now; throws on failure.
    virtual void save_configuration() = 0;
    // Tells the library manager to refresh its folder watchers.
    virtual void refresh_library() = 0;
    // Shows a failure at the pressed button (the dialog's tooltip).
    virtual void report_failure(const std::string& text) = 0;

protected:
    ~preferences_host_actions() = default;
};

// "Failed to save configuration: " and the failure's text.
std::string preferences_save_failure_text(const std::string& error);

class preferences_host {
public:
    explicit preferences_host(preferences_host_actions& actions);
    preferences_host(const preferences_host&) = delete;
    preferences_host& operator=(const preferences_host&) = delete;
    ~preferences_host();

    // ---- Instances ----

    // The callback handed to instances; calls on_state_changed.
    service_ptr_t<preferences_page_callback> callback();
    // The instance kept for guid, or an empty pointer.
    service_ptr_t<preferences_page_instance> instance(const GUID& guid) const;
    void add_instance(const GUID& guid, service_ptr_t<preferences_page_instance> instance);
    void remove_instance(const GUID& guid);
    // The shown page's instance; the null GUID for none.
    void set_current(const GUID& guid);
    const GUID& current_guid() const { return m_current; }

    // ---- State ----

    // Every instance's flags, ORed, with changed when a save failed.
    uint32_t combined_state() const;
    bool busy() const { return (combined_state() & preferences_state::busy) != 0; }
    bool apply_enabled() const;
    // OK, Cancel and Reset all.
    bool close_enabled() const;
    bool reset_page_enabled() const;

    // A page's notice: posts one update unless one is pending, and updates
    // the busy-task entry at once.
    void on_state_changed();
    // The update arrived: the window updates its buttons next.
    void state_update_arrived() { m_update_pending = false; }
    bool update_pending() const { return m_update_pending; }

    // ---- Apply ----

    // Applies every changed instance in one transaction. False when refused
    // (busy, switching), when the restart was declined, or on a failure,
    // which is reported and keeps Apply enabled.
    bool apply();
    // Set while the window shows a page: Apply and closing are refused.
    void set_switching(bool switching) { m_switching = switching; }
    bool switching() const { return m_switching; }

    // ---- History ----

    // A page was shown by the user: forward entries are dropped.
    void history_push(const GUID& guid);
    // The page one back or forward, or false at the end.
    bool history_back(GUID& out);
    bool history_forward(GUID& out);

private:
    class callback_impl;

    bool apply_changed(uint32_t state);

    preferences_host_actions& m_actions;
    std::map<GUID, service_ptr_t<preferences_page_instance>, zcl::guid_less> m_instances;
    GUID m_current{};
    service_ptr_t<callback_impl> m_callback;
    bool m_update_pending = false;
    bool m_busy_registered = false;
    bool m_switching = false;
    bool m_changed_after_failure = false;
    // Set while the instances are asked for their state: a page that reports
    // a change from inside get_state only gets the posted update.
    mutable bool m_reading_state = false;
    std::vector<GUID> m_history;
    std::size_t m_history_at = 0;
};

} // namespace tlyn_shell
