// Combined state, button rules, Apply and history of the Preferences dialog.
#include "player/shell/preferences/preferences_host.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/shared/crash_info.h"
#include "sdk/service/console.h"

namespace tlyn_shell {

using namespace preferences_state;

// Outlives the host when a page keeps it: the host detaches it on
// destruction, and a late notice does nothing.
class preferences_host::callback_impl : public preferences_page_callback {
public:
    explicit callback_impl(preferences_host* host) : m_host(host) {}
    void on_state_changed() override {
        if (m_host) m_host->on_state_changed();
    }
    preferences_host* m_host;
};

std::string preferences_save_failure_text(const std::string& error) {
    return "Failed to save configuration: " + error;
}

preferences_host::preferences_host(preferences_host_actions& actions)
    : m_actions(actions), m_callback(new service_impl_t<callback_impl>(this)) {}

preferences_host::~preferences_host() {
    m_callback->m_host = nullptr;
    if (m_busy_registered) m_actions.busy_changed(false);
}

service_ptr_t<preferences_page_callback> preferences_host::callback() {
    return m_callback;
}

service_ptr_t<preferences_page_instance> preferences_host::instance(const GUID& guid) const {
    auto it = m_instances.find(guid);
    return it == m_instances.end() ? service_ptr_t<preferences_page_instance>() : it->second;
}

void preferences_host::add_instance(const GUID& guid, service_ptr_t<preferences_page_instance> instance) {
    m_instances[guid] = std::move(instance);
}

void preferences_host::remove_instance(const GUID& guid) {
    m_instances.erase(guid);
}

void preferences_host::set_current(const GUID& guid) {
    m_current = guid;
}

uint32_t preferences_host::combined_state() const {
    const bool outer = !m_reading_state;
    m_reading_state = true;
    uint32_t state = m_changed_after_failure ? changed : 0;
    // A copy: a page may add or drop instances from its get_state.
    std::vector<service_ptr_t<preferences_page_instance>> all;
    for (const auto& [guid, instance] : m_instances)
        all.push_back(instance);
    try {
        for (auto& instance : all)
            state |= instance->get_state();
    } catch (...) {
        if (outer) m_reading_state = false;
        throw;
    }
    if (outer) m_reading_state = false;
    return state;
}

bool preferences_host::apply_enabled() const {
    const uint32_t state = combined_state();
    return (state & changed) && !(state & preferences_state::busy);
}

bool preferences_host::close_enabled() const {
    return !busy();
}

bool preferences_host::reset_page_enabled() const {
    auto current = instance(m_current);
    if (current.is_empty()) return false;
    return (current->get_state() & (resettable | preferences_state::busy)) == resettable;
}

void preferences_host::on_state_changed() {
    if (!m_update_pending) {
        m_update_pending = true;
        m_actions.post_state_update();
    }
    if (m_reading_state) return;
    const bool now_busy = busy();
    if (now_busy != m_busy_registered) {
        m_busy_registered = now_busy;
        m_actions.busy_changed(now_busy);
    }
}

bool preferences_host::apply() {
    if (m_switching) return false;
    // A crash while the pages apply names this in its report.
    uCallStackTracker label("preferences apply");
    const uint32_t state = combined_state();
    if (state & preferences_state::busy) return false;
    if ((state & changed) && !apply_changed(state)) return false;
    m_changed_after_failure = false;
    return true;
}

// Steps 3 to 7 of an apply with changes: false when stopped or failed.
bool preferences_host::apply_changed(uint32_t state) {
    bool open = false;
    try {
        m_actions.acquire_transaction();
        open = true;
        if ((state & needs_restart) && !m_actions.confirm_restart()) {
            open = false;
            m_actions.release_transaction();
            return false;
        }

        std::vector<service_ptr_t<preferences_page_instance>> changed_pages;
        for (const auto& [guid, instance] : m_instances)
            if (instance->get_state() & changed) changed_pages.push_back(instance);
        // Every changed page gets its apply even when one fails, so that one
        // broken page does not cost the others their edits.
        std::string first_failure;
        for (auto& page : changed_pages) {
            try {
                page->apply();
            } catch (const std::exception& e) {
                console_broadcast(preferences_save_failure_text(e.what()).c_str());
                if (first_failure.empty()) first_failure = e.what();
            }
        }
        if (!first_failure.empty()) throw std::runtime_error(first_failure);

        if (!m_actions.is_exiting()) {
            if (state & needs_restart_playback) m_actions.restart_playback();
            m_actions.save_configuration();
            if (state & refresh_library) m_actions.refresh_library();
        }
        // The commit happens here; its failure is reported like a failed save.
        open = false;
        m_actions.release_transaction();
        return true;
    } catch (const std::exception& e) {
        if (open) {
            try {
                m_actions.release_transaction();
            } catch (const std::exception& commit) {
                console_broadcast(preferences_save_failure_text(commit.what()).c_str());
            }
        }
        m_changed_after_failure = true;
        m_actions.report_failure(preferences_save_failure_text(e.what()));
        return false;
    }
}

void preferences_host::history_push(const GUID& guid) {
    if (!m_history.empty()) m_history.resize(m_history_at + 1);
    m_history.push_back(guid);
    m_history_at = m_history.size() - 1;
}

bool preferences_host::history_back(GUID& out) {
    if (m_history.empty() || m_history_at == 0) return false;
    out = m_history[--m_history_at];
    return true;
}

bool preferences_host::history_forward(GUID& out) {
    if (m_history.empty() || m_history_at + 1 >= m_history.size()) return false;
    out = m_history[++m_history_at];
    return true;
}

} // namespace tlyn_shell
