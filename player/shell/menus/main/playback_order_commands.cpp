// The playback order command set and the playlist callback that keeps its
// check marks current.
#include "player/shell/menus/main/playback_order_commands.h"

#include <string>
#include <vector>

#include "sdk/playlist/playlist.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

// Publishes one radio command per playback order of the playlist manager and tells menu listeners
// when the active order changes. The command set keeps no state: names, GUIDs and the active order
// are read from the manager on each call. The playlist callback passes an order change to the
// shared playback_order_listeners object, the same one the command set registers its listeners
// with. That object remembers the last order, so both the command losing its mark and the one
// gaining it can be reported.
void playback_order_listeners::add(mainmenu_state_listener* listener,
                                   const std::function<std::size_t()>& known) {
    m_listeners.add(listener);
    // The value -1 means no order has been seen yet. Without this seeding the first change after a
    // listener joins would have no old index, and the command losing its mark would go unreported.
    if (m_cached == static_cast<std::size_t>(-1) && known) m_cached = known();
}

void playback_order_listeners::remove(mainmenu_state_listener* listener) {
    m_listeners.remove(listener);
}

// With 0 cached, index 2 and count 5, the listeners hear guid_of(0), then guid_of(2), and 2
// becomes the cached order.
void playback_order_listeners::order_changed(std::size_t index, std::size_t count,
                                             const std::function<GUID(std::size_t)>& guid_of) {
    if (index == m_cached) return;
    // The bound skips both the unset -1 and a cached order beyond the present count, so guid_of is
    // asked only for indexes below count.
    if (m_cached < count) m_listeners.tell(guid_of(m_cached));
    if (index < count) m_listeners.tell(guid_of(index));
    m_cached = index;
}

// Built on first use, so it does not depend on the initialization order of statics in other source
// files.
playback_order_listeners& order_listeners() {
    static playback_order_listeners listeners;
    return listeners;
}

namespace {

class playback_order_commands : public mainmenu_commands_v3 {
public:
    // None while no playlist manager runs (a program without playlists).
    uint32_t command_count() override {
        playlist_manager::ptr manager;
        // A count of 0 leaves no valid index, which is why the methods below can call get()
        // without this test.
        if (!std_api_try_get(manager)) return 0;
        return static_cast<uint32_t>(manager->playback_order_get_count());
    }
    GUID command_guid(uint32_t index) override {
        return playlist_manager::get()->playback_order_get_guid(index);
    }
    void command_name(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(playlist_manager::get()->playback_order_get_name(index));
    }
    bool command_description(uint32_t index, zcl::string_base& out) override {
        const std::string text = std::string("Sets the playback order to \"") +
                                 playlist_manager::get()->playback_order_get_name(index) + "\".";
        out.set_bounded(text.c_str());
        return true;
    }
    GUID parent_group() override { return playback_order_popup; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        auto manager = playlist_manager::get();
        name.set_bounded(manager->playback_order_get_name(index));
        flags = manager->playback_order_get_active() == index
                    ? mainmenu_display_flags::checked | mainmenu_display_flags::radiochecked
                    : 0;
        return true;
    }
    // The listeners are not told here; they hear of the change through playback_order_watch.
    void execute_command(uint32_t index, service_ptr) override {
        playlist_manager::get()->playback_order_set_active(index);
    }
    bool is_command_dynamic(uint32_t) override { return false; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override { return {}; }
    // The radio group of the playback orders.
    uint32_t state_kind() override { return 6; }
    void add_state_listener(mainmenu_state_listener* listener) override {
        order_listeners().add(listener, [] { return playlist_manager::get()->playback_order_get_active(); });
    }
    void remove_state_listener(mainmenu_state_listener* listener) override {
        order_listeners().remove(listener);
    }
};

// Sees only the playback-order event.
class playback_order_watch : public playlist_callback_empty<playlist_callback_static> {
public:
    uint32_t get_flags() override { return 0x20000; }
    void on_playback_order_changed(std::size_t index) override {
        auto manager = playlist_manager::get();
        order_listeners().order_changed(index, manager->playback_order_get_count(),
                                        [&](std::size_t i) { return manager->playback_order_get_guid(i); });
    }
};

service_factory_single_t<playback_order_commands, mainmenu_commands> g_playback_order_commands;
service_factory_single_t<playback_order_watch, playlist_callback_static> g_playback_order_watch;

} // namespace

} // namespace tlyn_shell
