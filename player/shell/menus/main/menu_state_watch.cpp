// The listener sets of the checked standard commands and the configuration
// watchers that feed them.
#include "player/shell/menus/main/menu_state_watch.h"

#include <iterator>
#include <vector>

#include "sdk/config/config_object.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn_shell {

void mainmenu_listener_set::add(mainmenu_state_listener* listener) {
    core_api::ensure_main_thread();
    m_listeners.insert(listener);
}

void mainmenu_listener_set::remove(mainmenu_state_listener* listener) {
    core_api::ensure_main_thread();
    m_listeners.erase(listener);
}

void mainmenu_listener_set::tell(const GUID& command) {
    const std::vector<mainmenu_state_listener*> order(m_listeners.begin(), m_listeners.end());
    for (mainmenu_state_listener* listener : order)
        if (m_listeners.count(listener)) listener->state_changed(command, GUID{});
}

mainmenu_listener_set& playback_options_listeners() {
    static mainmenu_listener_set listeners;
    return listeners;
}

mainmenu_listener_set& always_on_top_listeners() {
    static mainmenu_listener_set listeners;
    return listeners;
}

namespace {

struct watched_row {
    GUID command;
    GUID object;
};

constexpr watched_row g_playback_options[] = {
    // Stop after current.
    {{0xEE057982, 0x22F9, 0x4862, {0xA9, 0x86, 0x85, 0x9E, 0x46, 0x33, 0x16, 0xFB}},
     {0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}}},
    // Playback follows cursor.
    {{0xFBCFE01C, 0x6C57, 0x4E6A, {0xA9, 0xF1, 0x62, 0x33, 0x46, 0x40, 0xDC, 0x91}},
     {0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}}},
    // Cursor follows playback.
    {{0x0E1C730A, 0x1EA9, 0x41CC, {0x9C, 0x30, 0x25, 0x70, 0x0A, 0xBD, 0xD9, 0xFA}},
     {0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}}},
};

// The playback options may be set from any thread's call chain; their
// listeners hear of it on the main thread, after the setter has returned.
class playback_config_watch : public config_object_notify {
public:
    void on_changed(const config_object::ptr& object) override {
        const GUID command = playback_option_watched_by(object->get_guid());
        if (command == GUID{}) return;
        tlyn::postToMainThread([command] { playback_options_listeners().tell(command); });
    }
};

// Always on top is told at once, on the caller's thread.
class always_on_top_watch : public config_object_notify {
public:
    void on_changed(const config_object::ptr& object) override {
        if (object->get_guid() == always_on_top_object) always_on_top_listeners().tell(always_on_top_command);
    }
};

service_factory_single_t<playback_config_watch> g_playback_config_watch;
service_factory_single_t<always_on_top_watch> g_always_on_top_watch;

} // namespace

GUID playback_option_watched_by(const GUID& object) {
    for (const watched_row& row : g_playback_options)
        if (row.object == object) return row.command;
    return GUID{};
}

} // namespace tlyn_shell
