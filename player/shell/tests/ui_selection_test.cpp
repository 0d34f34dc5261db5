/*
 * Exercises one selection object, as its answers and callbacks change with holders, the playing
 * track, a preference and playlist events, and then a registry that notifies callbacks by key.
 * Each selection test drives the fixture's selection, then compares the paths and type it returns,
 * or the paths a listener wrote down. Flag zero gives the view in which the playing track may
 * stand in, while no_now_playing gives the raw selection. Some changes are only queued, so those
 * tests run the fixture's queue before checking the outcome. Callbacks live on the test's stack
 * and must be unregistered before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "player/shell/tests/support/standard_menu_env.h"
#include "player/shell/ui/prefer_now_playing.h"

using namespace tlyn_shell;
using playlist_test::track;

namespace {

// Needs only to differ from the types the selection reports by itself, such as now_playing and the
// null GUID.
const GUID some_type = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Writes down what it hears: the paths of each list, joined by commas.
class listener : public ui_selection_callback {
public:
    // Adds one entry per call, so heard.size() counts notifications; an empty list still adds an
    // empty string.
    void on_selection_changed(const metadb_handle_list_t& selection) override {
        std::string text;
        for (std::size_t i = 0; i < selection.get_count(); ++i)
            text += (i ? "," : "") + std::string(selection[i]->get_location().get_path());
        heard.push_back(text);
    }
    std::vector<std::string> heard;
};

metadb_handle_list_t list_of(std::initializer_list<metadb_handle_ptr> items) {
    metadb_handle_list_t out;
    for (const auto& item : items)
        out.add_item(item);
    return out;
}

// Joins in list order with no leading comma, so tracks a and b give "/music/a.flac,/music/b.flac"
// and an empty list gives "".
std::string text_of(const metadb_handle_list_t& list) {
    std::string text;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        text += (i ? "," : "") + std::string(list[i]->get_location().get_path());
    return text;
}

class UiSelection : public shell_test::standard_menu_env {
protected:
    // Playlist 0 is "A", and its three items read back as /music/a1.flac to /music/a3.flac.
    UiSelection() { make({{"A", {"a1", "a2", "a3"}}}); }
    // The preference is a global that outlives the fixture; left on, it would change what flag
    // zero returns in later tests.
    ~UiSelection() override { cfg_prefer_now_playing.set(false); }

    std::string selection_text(uint32_t flags) {
        metadb_handle_list_t out;
        selection.get_selection_ex(out, flags);
        return text_of(out);
    }

    metadb_handle_ptr playing = track("playing");
    metadb_handle_ptr a = track("a");
    metadb_handle_ptr b = track("b");
};

} // namespace

TEST_F(UiSelection, ThePlayingTrackStandsInForAnEmptySelectionOnlyForFlagZero) {
    selection.on_new_track(playing);
    EXPECT_EQ(selection_text(0), "/music/playing.flac");
    EXPECT_EQ(selection.get_selection_type_ex(0), ui_selection_type::now_playing);
    // The raw view stays empty with the null type, so the playing track is only substituted at
    // query time and never stored as the selection.
    EXPECT_EQ(selection_text(ui_selection_flags::no_now_playing), "");
    EXPECT_EQ(selection.get_selection_type_ex(ui_selection_flags::no_now_playing), zcl::guid_null);
    selection.on_stop();
    EXPECT_EQ(selection_text(0), "");
}

TEST_F(UiSelection, PreferringTheNowPlayingTrackHidesASelectionFromFlagZeroCallers) {
    auto holder = selection.acquire_selection_holder();
    holder->set_selection_ex(list_of({a}), some_type);
    selection.on_new_track(playing);
    // With the preference off, a selection that isn't empty wins over the playing track.
    EXPECT_EQ(selection_text(0), "/music/a.flac");
    cfg_prefer_now_playing.set(true);
    EXPECT_EQ(selection_text(0), "/music/playing.flac");
    EXPECT_EQ(selection.get_selection_type(), ui_selection_type::now_playing);
    EXPECT_EQ(selection_text(ui_selection_flags::no_now_playing), "/music/a.flac");
    EXPECT_EQ(selection.get_selection_type_ex(ui_selection_flags::no_now_playing), some_type);
}

TEST_F(UiSelection, TheSameListAndTypeSetTwiceNotifiesOnce) {
    listener shown, raw;
    selection.register_callback(&shown);
    selection.register_callback_ex(&raw, ui_selection_flags::no_now_playing);
    auto holder = selection.acquire_selection_holder();
    holder->set_selection_ex(list_of({a, b}), some_type);
    // A new list object with the same handles: the repeat is recognised by content, not by
    // identity.
    holder->set_selection_ex(list_of({a, b}), some_type);
    EXPECT_EQ(shown.heard, (std::vector<std::string>{"/music/a.flac,/music/b.flac"}));
    EXPECT_EQ(raw.heard, (std::vector<std::string>{"/music/a.flac,/music/b.flac"}));
    // Another type with the same items is a change.
    holder->set_selection(list_of({a, b}));
    EXPECT_EQ(raw.heard.size(), 2u);
    selection.unregister_callback(&shown);
    selection.unregister_callback(&raw);
}

TEST_F(UiSelection, ChangesHiddenByThePlayingTrackReachOnlyRawListeners) {
    listener shown, raw;
    selection.register_callback(&shown);
    selection.register_callback_ex(&raw, ui_selection_flags::no_now_playing);
    cfg_prefer_now_playing.set(true);
    selection.on_new_track(playing);
    EXPECT_EQ(shown.heard, (std::vector<std::string>{"/music/playing.flac"}));
    auto holder = selection.acquire_selection_holder();
    holder->set_selection(list_of({a}));
    // Flag zero still resolves to the playing track after the set, so its listener has nothing new
    // to hear.
    EXPECT_EQ(shown.heard.size(), 1u);
    EXPECT_EQ(raw.heard, (std::vector<std::string>{"/music/a.flac"}));
    selection.unregister_callback(&shown);
    selection.unregister_callback(&raw);
}

TEST_F(UiSelection, AWatchedTypeFiltersTheCallback) {
    listener typed;
    selection.register_callback_ex(&typed, ui_selection_flags::no_now_playing);
    // Until it names a type, a registered callback counts as watching this one; watch_type then
    // narrows it, which is why now_playing is unwatched below.
    EXPECT_TRUE(selection.is_type_watched(some_type));
    selection.watch_type(&typed, some_type);
    EXPECT_TRUE(selection.is_type_watched(some_type));
    EXPECT_FALSE(selection.is_type_watched(ui_selection_type::now_playing));
    auto holder = selection.acquire_selection_holder();
    holder->set_selection(list_of({a}));
    holder->set_selection_ex(list_of({b}), some_type);
    // The set of a carries another type and is filtered out, leaving only b.
    EXPECT_EQ(typed.heard, (std::vector<std::string>{"/music/b.flac"}));
    selection.unregister_callback(&typed);
    EXPECT_FALSE(selection.is_type_watched(some_type));
}

TEST_F(UiSelection, ACallbackMayUnregisterItselfDuringTheWalk) {
    struct leaving : listener {
        ui_selection_manager* manager = nullptr;
        void on_selection_changed(const metadb_handle_list_t& s) override {
            listener::on_selection_changed(s);
            manager->unregister_callback(this);
        }
    } first, second;
    first.manager = second.manager = &selection;
    selection.register_callback(&first);
    selection.register_callback(&second);
    auto holder = selection.acquire_selection_holder();
    holder->set_selection(list_of({a}));
    holder->set_selection(list_of({b}));
    // One call each shows two things: the first callback's leaving didn't make the walk skip the
    // second, and the later set of b reached neither.
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_EQ(second.heard.size(), 1u);
}

TEST_F(UiSelection, SettingTheSelectionFromACallbackIsTheFatalCheck) {
    struct setter : ui_selection_callback {
        service_ptr_t<ui_selection_holder> holder;
        metadb_handle_ptr item;
        void on_selection_changed(const metadb_handle_list_t&) override {
            holder->set_selection(list_of({item}));
        }
    } callback;
    callback.holder = selection.acquire_selection_holder();
    callback.item = b;
    selection.register_callback(&callback);
    // The statement runs in a child process, where the set calls the callback, which sets again
    // and dies. The parent never runs it, so its callback is still registered and has to be
    // removed below.
    EXPECT_DEATH(callback.holder->set_selection(list_of({a})),
                 "TLYN_BugCheck: `anonymous-namespace'::level1::g_set_selection");
    selection.unregister_callback(&callback);
}

TEST_F(UiSelection, TheLastHolderLeavesTheSelectionBehindAfterTheQueuedCall) {
    listener shown;
    selection.register_callback(&shown);
    selection.on_new_track(playing);
    auto holder = selection.acquire_selection_holder();
    holder->set_selection(list_of({a}));
    // Drops the only holder. The selection stays as it was until the queued call turns it into the
    // fallback type, which keeps a in the raw view but gives way to the playing track for flag
    // zero.
    holder.release();
    EXPECT_EQ(selection.get_selection_type_ex(ui_selection_flags::no_now_playing), zcl::guid_null);
    EXPECT_EQ(selection_text(0), "/music/a.flac");
    queue.run_all();
    EXPECT_EQ(selection.get_selection_type_ex(ui_selection_flags::no_now_playing),
              ui_selection_type::fallback);
    EXPECT_EQ(selection_text(ui_selection_flags::no_now_playing), "/music/a.flac");
    EXPECT_EQ(selection_text(0), "/music/playing.flac");
    EXPECT_EQ(shown.heard.back(), "/music/playing.flac");
    selection.unregister_callback(&shown);
}

TEST_F(UiSelection, ABurstOfPlaylistEventsQueuesOneTrackerUpdate) {
    core.add<playlist_callback_static>(new service_impl_t<ui_selection_playlist_callback>(selection));
    manager->set_active_playlist(0);
    auto first = selection.acquire_selection_holder();
    auto second = selection.acquire_selection_holder();
    first->set_playlist_selection_tracking();
    second->set_playlist_selection_tracking();
    EXPECT_EQ(selection.get_selection_type_ex(1), ui_selection_type::active_playlist_selection);
    // Registered after both holders start tracking, so it hears only what the burst causes.
    listener raw;
    selection.register_callback_ex(&raw, ui_selection_flags::no_now_playing);
    for (std::size_t i = 0; i < 5; ++i)
        manager->playlist_set_selection(0, zcl::bit_array_one(i % 3), zcl::bit_array_true());
    // The loop selects items 0, 1, 2, 0, 1, and two holders are tracking, yet one call is pending.
    // It reads the playlist when it runs, so the listener hears the final three items once.
    EXPECT_EQ(queue.size(), 1u);
    queue.run_all();
    EXPECT_EQ(raw.heard, (std::vector<std::string>{"/music/a1.flac,/music/a2.flac,/music/a3.flac"}));
    selection.unregister_callback(&raw);
}

TEST_F(UiSelection, APlaylistTrackingHolderStandsForEveryItemOfTheActivePlaylist) {
    manager->set_active_playlist(0);
    // Selects item 1 alone, so getting all three back proves that this tracking ignores the
    // playlist's own selection.
    manager->playlist_set_selection(0, zcl::bit_array_true(), zcl::bit_array_one(1));
    auto holder = selection.acquire_selection_holder();
    holder->set_playlist_tracking();
    EXPECT_EQ(selection_text(1), "/music/a1.flac,/music/a2.flac,/music/a3.flac");
    EXPECT_EQ(selection.get_selection_type_ex(1), ui_selection_type::active_playlist_all);
}

TEST_F(UiSelection, QuitEmptiesTheSelectionWithTheNullType) {
    auto holder = selection.acquire_selection_holder();
    holder->set_selection_ex(list_of({a}), some_type);
    // The holder is still alive here, so quitting clears the selection even while someone holds
    // it.
    selection.on_quit();
    EXPECT_EQ(selection_text(1), "");
    EXPECT_EQ(selection.get_selection_type_ex(1), zcl::guid_null);
}

TEST_F(UiSelection, CallsOffTheMainThreadAreTheFatalCheck) {
    // The thread is started inside the child process, and the join keeps that process waiting
    // until the off-thread call has hit the check.
    EXPECT_DEATH(
        {
            std::thread other([this] {
                metadb_handle_list_t out;
                selection.get_selection(out);
            });
            other.join();
        },
        "core_api::ensure_main_thread");
}

namespace {

// Records the key before leaving, so the call in which it unregisters still counts. registry must
// be set whenever leave is true.
class notified : public object_notify_callback {
public:
    void on_object_notify(const void* key) override {
        keys.push_back(key);
        if (leave) registry->unregister_callback(key, this);
    }
    std::vector<const void*> keys;
    bool leave = false;
    object_notify_registry* registry = nullptr;
};

} // namespace

TEST_F(UiSelection, TheNotifyRegistryCallsTheKeysCallbacksWhichMayLeaveDuringTheWalk) {
    // Adds the registry's factory to the test core, which must happen before get() looks the
    // service up.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == object_notify_registry::class_guid) core.add_factory(f);
    auto registry = object_notify_registry::get();
    // Keys are told apart by address, so it doesn't matter that both ints are zero.
    int key1 = 0, key2 = 0;
    notified a_cb, b_cb;
    a_cb.leave = true;
    a_cb.registry = b_cb.registry = registry.get_ptr();
    registry->register_callback(&key1, &a_cb);
    registry->register_callback(&key1, &b_cb);
    registry->register_callback(&key2, &b_cb);
    registry->notify(&key1);
    registry->notify(&key1);
    EXPECT_EQ(a_cb.keys, (std::vector<const void*>{&key1}));
    EXPECT_EQ(b_cb.keys, (std::vector<const void*>{&key1, &key1}));
    // Removes b_cb from key1 only. The next notify of key1 therefore adds nothing, while key2
    // still reaches it.
    registry->unregister_callback(&key1, &b_cb);
    registry->notify(&key1);
    registry->notify(&key2);
    EXPECT_EQ(b_cb.keys, (std::vector<const void*>{&key1, &key1, &key2}));
    registry->unregister_callback(&key2, &b_cb);
}
