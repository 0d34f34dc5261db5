/*
 * Checks that an object built on playlist_callback_impl_base registers itself with the playlist
 * manager when made, with the flags it was given, and unregisters when destroyed. The fixture puts
 * a fake manager into a test core that is the module's core for the length of the test, which is
 * how the base reaches the fake. The fake keeps the callback pointer and flags, and items_added
 * sends an event back along them. A listener writes what reaches it into a shared vector that the
 * test can still read after the listener is gone.
 */
#include "sdk/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/zcl/bit_array.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Keeps the registrations of playlist callbacks, as the manager does, and can
// send them an event. Everything else answers as an empty manager would.
class fake_manager : public playlist_manager {
public:
    // The callback is not owned: the pointer is good only until its object unregisters.
    struct registration {
        playlist_callback* callback;
        uint32_t flags;
    };
    std::vector<registration> registered;
    int registrations = 0;
    int unregistrations = 0;
    // When set, an event goes out while the callback unregisters, as one
    // that was already on its way would.
    bool notify_while_unregistering = false;

    // Sends to callbacks whose flags include playlist_flag_items_added; the others are passed
    // over. It walks registered itself, so a callback must not register or unregister from inside
    // the event. Apart from the playlist index the arguments are fixed: 0, an empty handle list
    // and the bit array all.
    void items_added(std::size_t playlist) {
        const metadb_handle_list_t handles;
        for (const registration& r : registered)
            if (r.flags & playlist_flag_items_added) r.callback->on_items_added(playlist, 0, handles, all);
    }

    std::size_t get_playlist_count() override { return 0; }
    std::size_t get_active_playlist() override { return SIZE_MAX; }
    void set_active_playlist(std::size_t) override {}
    std::size_t get_playing_playlist() override { return SIZE_MAX; }
    std::size_t set_playing_playlist(std::size_t) override { return SIZE_MAX; }
    bool remove_playlists(const zcl::bit_array&) override { return false; }
    std::size_t create_playlist(const char*, std::size_t, std::size_t) override { return SIZE_MAX; }
    bool reorder_playlists(const std::size_t*, std::size_t) override { return false; }
    std::size_t playlist_get_item_count(std::size_t) override { return 0; }
    void playlist_enum_items(std::size_t, playlist_enum_callback&, const zcl::bit_array&) override {}
    std::size_t playlist_get_focus_item(std::size_t) override { return SIZE_MAX; }
    bool playlist_get_name(std::size_t, zcl::string_base&) override { return false; }
    bool playlist_reorder_items(std::size_t, const std::size_t*, std::size_t) override { return false; }
    void playlist_set_selection(std::size_t, const zcl::bit_array&, const zcl::bit_array&) override {}
    bool playlist_remove_items(std::size_t, const zcl::bit_array&) override { return false; }
    bool playlist_replace_item(std::size_t, std::size_t, const metadb_handle_ptr&) override { return false; }
    void playlist_set_focus_item(std::size_t, std::size_t) override {}
    std::size_t playlist_insert_items(std::size_t, std::size_t, const metadb_handle_list_t&,
                                      const zcl::bit_array&) override {
        return SIZE_MAX;
    }
    void playlist_ensure_visible(std::size_t, std::size_t) override {}
    bool playlist_rename(std::size_t, const char*, std::size_t) override { return false; }
    void playlist_undo_backup(std::size_t) override {}
    bool playlist_undo_restore(std::size_t) override { return false; }
    bool playlist_redo_restore(std::size_t) override { return false; }
    bool playlist_is_undo_available(std::size_t) override { return false; }
    bool playlist_is_redo_available(std::size_t) override { return false; }
    void playlist_item_format_title(std::size_t, std::size_t, zcl::string_base&,
                                    service_ptr_t<titleformat_object>&, titleformat_hook*,
                                    titleformat_output_filter*, uint32_t) override {}
    bool get_playing_item_location(std::size_t*, std::size_t*) override { return false; }
    bool playlist_sort_by_format(std::size_t, const char*, bool) override { return false; }
    void remove_deleted_files(const zcl::list_base_const_t<const char*>&) override {}
    void relocate_moved_files(const zcl::list_base_const_t<const char*>&,
                              const zcl::list_base_const_t<const char*>&) override {}
    bool playlist_lock_install(std::size_t, const service_ptr_t<playlist_lock>&) override { return false; }
    bool playlist_lock_uninstall(std::size_t, const service_ptr_t<playlist_lock>&) override { return false; }
    bool playlist_lock_is_present(std::size_t) override { return false; }
    bool playlist_lock_query_name(std::size_t, zcl::string_base&) override { return false; }
    bool playlist_lock_show_ui(std::size_t) override { return false; }
    uint32_t playlist_lock_get_filter_mask(std::size_t) override { return UINT32_MAX; }
    std::size_t playback_order_get_count() override { return 0; }
    const char* playback_order_get_name(std::size_t) override { return nullptr; }
    GUID playback_order_get_guid(std::size_t) override { return zcl::guid_null; }
    std::size_t playback_order_get_active() override { return SIZE_MAX; }
    void playback_order_set_active(std::size_t) override {}
    void queue_remove_by_mask(const zcl::bit_array&) override {}
    void queue_add_playlist_item(std::size_t, std::size_t) override {}
    void queue_add_handle(const metadb_handle_ptr&) override {}
    std::size_t queue_count() override { return 0; }
    void queue_get_items(zcl::list_base_t<playlist_queue_entry>&) override {}
    std::size_t queue_find(const playlist_queue_entry&) override { return SIZE_MAX; }
    void register_active_playlist_callback(active_playlist_callback*, uint32_t) override {
        // ADD_FAILURE marks the test as failed but does not leave the function, so the rest of the
        // test still runs.
        ADD_FAILURE() << "a playlist callback registered as an active-playlist callback";
    }
    void register_callback(playlist_callback* callback, uint32_t flags) override {
        ++registrations;
        // Duplicates are not filtered: a callback registered twice has two entries and gets each
        // event twice.
        registered.push_back({callback, flags});
    }
    void unregister_active_playlist_callback(active_playlist_callback*) override {
        ADD_FAILURE() << "a playlist callback unregistered as an active-playlist callback";
    }
    void unregister_callback(playlist_callback* callback) override {
        ++unregistrations;
        // Must come before the erase, while the leaving callback still has its entry and can be
        // reached. If the derived listener were called, 7 would turn up in its vector.
        if (notify_while_unregistering) items_added(7);
        // Takes out every entry of this callback; for one that is not registered nothing is
        // removed, but the call is still counted.
        std::erase_if(registered, [&](const registration& r) { return r.callback == callback; });
    }
    void modify_active_playlist_callback_flags(active_playlist_callback*, uint32_t) override {}
    void modify_callback_flags(playlist_callback*, uint32_t) override {}

private:
    zcl::bit_array_true all;
};

// Counts what reaches the derived class, in a counter that outlives it.
class counting_listener : public playlist_callback_impl_base {
public:
    // The base is built before m_seen, so registration happens while the vector is not yet there.
    // Two flags are passed, though only one event is overridden here, which lets the test see that
    // the whole combination reaches the manager.
    explicit counting_listener(std::shared_ptr<std::vector<std::size_t>> seen)
        : playlist_callback_impl_base(playlist_flag_items_added | playlist_flag_items_removed),
          m_seen(std::move(seen)) {}
    void on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override {
        m_seen->push_back(playlist);
    }

private:
    std::shared_ptr<std::vector<std::size_t>> m_seen;
};

class PlaylistCallbackImplBase : public ::testing::Test {
protected:
    void SetUp() override { core.add(service_ptr_t<playlist_manager>(&manager)); }
    // Declared before core, so it is destroyed after it: the core holds a service pointer to the
    // manager. GoogleTest makes a new fixture for each test, so the counters start at zero.
    service_impl_single_t<fake_manager> manager;
    tam_testing::scoped_test_core_api core;
};

TEST_F(PlaylistCallbackImplBase, RegistersOnceWithItsFlagsAndUnregistersOnce) {
    auto seen = std::make_shared<std::vector<std::size_t>>();
    {
        counting_listener listener(seen);
        EXPECT_EQ(manager.registrations, 1);
        // ASSERT rather than EXPECT, because the next lines read registered[0].
        ASSERT_EQ(manager.registered.size(), 1u);
        EXPECT_EQ(manager.registered[0].callback, static_cast<playlist_callback*>(&listener));
        EXPECT_EQ(manager.registered[0].flags, playlist_flag_items_added | playlist_flag_items_removed);
        manager.items_added(2);
        // Braces make a vector holding the single value 2; parentheses would make two zeros.
        EXPECT_EQ(*seen, std::vector<std::size_t>{2});
        EXPECT_EQ(manager.unregistrations, 0);
    }
    EXPECT_EQ(manager.registrations, 1);
    EXPECT_EQ(manager.unregistrations, 1);
    EXPECT_TRUE(manager.registered.empty());
}

TEST_F(PlaylistCallbackImplBase, AnEventDuringDestructionReachesTheBaseNotTheDerivedClass) {
    auto seen = std::make_shared<std::vector<std::size_t>>();
    // From here on the event goes out in unregister_callback. The derived part is already
    // destroyed when the base's destructor runs, so a virtual call from there lands on the base's
    // own on_items_added.
    manager.notify_while_unregistering = true;
    { counting_listener listener(seen); }
    // Shows that unregister_callback ran and the event was sent; without that, an empty vector
    // would prove nothing.
    EXPECT_EQ(manager.unregistrations, 1);
    EXPECT_TRUE(seen->empty()) << "the derived class was called while being destroyed";
}

TEST_F(PlaylistCallbackImplBase, TheBaseIgnoresEveryEvent) {
    // Registers with the fake like any listener; the events below are called directly, not through
    // the manager.
    playlist_callback_impl_base base(playlist_flag_all);
    const metadb_handle_list_t handles;
    zcl::bit_array_true all;
    base.on_items_added(0, 0, handles, all);
    base.on_playlist_created(0, "x", 1);
    base.on_playback_order_changed(3);
    base.on_playlist_locked(0, true);
    EXPECT_EQ(manager.registered[0].flags, playlist_flag_all);
}

} // namespace
