/*
 * Checks how playlist_callback_impl_base ties its lifetime to its registration with the playlist
 * manager. A fake manager, registered as a service, records each registration with its flags and
 * sends events to the callbacks still on its list. A listener writes the events it receives into a
 * vector shared with the test, so the result can be read after the listener is gone.
 */
#include "sdk/playlist/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Keeps the registrations of playlist callbacks, as the manager does, and can
// send them an event. Everything else answers as an empty manager would.
class fake_manager : public tam_testing::empty_playlist_manager {
public:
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

    void items_added(std::size_t playlist) {
        const metadb_handle_list_t handles;
        // An event goes only to registrations whose flags ask for it, so a callback registered
        // without the items-added flag would see nothing.
        for (const registration& r : registered)
            if (r.flags & playlist_flag_items_added) r.callback->on_items_added(playlist, 0, handles, all);
    }

    void register_active_playlist_callback(active_playlist_callback*, uint32_t) override {
        ADD_FAILURE() << "a playlist callback registered as an active-playlist callback";
    }
    void register_callback(playlist_callback* callback, uint32_t flags) override {
        ++registrations;
        registered.push_back({callback, flags});
    }
    void unregister_active_playlist_callback(active_playlist_callback*) override {
        ADD_FAILURE() << "a playlist callback unregistered as an active-playlist callback";
    }
    void unregister_callback(playlist_callback* callback) override {
        ++unregistrations;
        // Runs before the erase, so the callback being removed is still on the list and gets the
        // event. The loop over the list has also ended before the erase changes it. The 7 is just
        // an index to report.
        if (notify_while_unregistering) items_added(7);
        std::erase_if(registered, [&](const registration& r) { return r.callback == callback; });
    }

private:
    zcl::bit_array_true all;
};

// Counts what reaches the derived class, in a counter that outlives it.
class counting_listener : public playlist_callback_impl_base {
public:
    explicit counting_listener(std::shared_ptr<std::vector<std::size_t>> seen)
        : playlist_callback_impl_base(playlist_flag_items_added | playlist_flag_items_removed),
          m_seen(std::move(seen)) {}
    void on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override {
        m_seen->push_back(playlist);
    }

private:
    // Shared with the test, because the vector is inspected after this object and its members have
    // been destroyed.
    std::shared_ptr<std::vector<std::size_t>> m_seen;
};

class PlaylistCallbackImplBase : public ::testing::Test {
protected:
    void SetUp() override { core.add(service_ptr_t<playlist_manager>(&manager)); }
    service_impl_single_t<fake_manager> manager;
    // Declared after the manager and therefore destroyed first, so the service registry never
    // outlives the manager it points to.
    tam_testing::scoped_test_core_api core;
};

TEST_F(PlaylistCallbackImplBase, RegistersOnceWithItsFlagsAndUnregistersOnce) {
    auto seen = std::make_shared<std::vector<std::size_t>>();
    {
        counting_listener listener(seen);
        EXPECT_EQ(manager.registrations, 1);
        ASSERT_EQ(manager.registered.size(), 1u);
        // The cast gives the address of the playlist_callback part, which is the pointer the
        // manager was handed.
        EXPECT_EQ(manager.registered[0].callback, static_cast<playlist_callback*>(&listener));
        EXPECT_EQ(manager.registered[0].flags, playlist_flag_items_added | playlist_flag_items_removed);
        manager.items_added(2);
        EXPECT_EQ(*seen, std::vector<std::size_t>{2});
        EXPECT_EQ(manager.unregistrations, 0);
    }
    EXPECT_EQ(manager.registrations, 1);
    EXPECT_EQ(manager.unregistrations, 1);
    EXPECT_TRUE(manager.registered.empty());
}

// The base destructor unregisters after the derived part is already destroyed, so a virtual call
// made at that moment resolves to the base's own handler. Had the listener's handler run instead,
// the index 7 would be in the shared vector.
TEST_F(PlaylistCallbackImplBase, AnEventDuringDestructionReachesTheBaseNotTheDerivedClass) {
    auto seen = std::make_shared<std::vector<std::size_t>>();
    manager.notify_while_unregistering = true;
    { counting_listener listener(seen); }
    EXPECT_EQ(manager.unregistrations, 1);
    EXPECT_TRUE(seen->empty()) << "the derived class was called while being destroyed";
}

TEST_F(PlaylistCallbackImplBase, TheBaseIgnoresEveryEvent) {
    // Created directly, without a derived class, so the handlers called below are the base's own.
    // They only have to return without failing.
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
