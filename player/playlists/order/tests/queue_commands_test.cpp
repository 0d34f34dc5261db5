/*
 * Exercises the playback queue through the playlist manager and through the context-menu and
 * main-menu commands built on it, then the manager's service queries and two of its hooks. The
 * queue tests build playlists, change the queue, and compare its text form and the reasons noted
 * by a registered callback. The caller GUID decides where tracks come from: the passed list, or
 * the selected rows of the active playlist. Tests that install a hook keep the old one and put it
 * back before their locals go away.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/playlists/order/playback_queue_commands.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/tests/playlist_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/mainmenu.h"

using namespace playlist_test;

namespace {

// With this caller the tests pass an empty track list, and the manager works from the active
// playlist's selected rows instead.
const GUID selection_caller = playlist_manager_impl::caller_active_playlist_selection;
// Differs from the selection caller, so the manager works from the list passed in.
const GUID plain_caller = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// Keeps order and repeats, which the tests rely on: {"a", "c", "a"} gives three items, the first
// and last for the same track.
metadb_handle_list_t list_of(const std::vector<std::string>& names) {
    metadb_handle_list_t out;
    for (const std::string& n : names)
        out.add_item(track(n));
    return out;
}

// Adds a registered queue callback and two helpers to the playlist fixture. The callback stays
// registered for the whole life of a test, so its reasons cover setup calls too unless a test
// clears them.
class QueueCommands : public fixture {
protected:
    QueueCommands() { core.add<playback_queue_callback>(&counter); }
    // Runs before the counter member is destroyed, so the registry is not left pointing at a dead
    // callback.
    ~QueueCommands() override { core.clear_class(playback_queue_callback::class_guid); }

    // The queue as "track@playlist:item" words ("-1" for no place).
    std::string queue() {
        zcl::list_t<playlist_queue_entry> all;
        manager->queue_get_items(all);
        std::string out;
        for (std::size_t k = 0; k < all.get_count(); ++k) {
            const std::string path = all[k].handle->get_location().get_path();
            if (!out.empty()) out += ' ';
            // Cuts the 7 characters of "/music/" from the front and the 5 of ".flac" from the
            // back, 12 in all: "/music/x.flac" at playlist 0, item 1 becomes "x@0:1". A path under
            // another folder or with a longer extension would not come out as a bare name.
            out += path.substr(7, path.size() - 12) + "@" + index_text(all[k].playlist) + ":" +
                   index_text(all[k].item);
        }
        return out;
    }
    // Replaces the whole selection: the mask covers all rows, so rows not listed are deselected
    // and an empty list clears it. Row numbers must stay below 64, the size of the state array.
    void select(std::size_t playlist, std::vector<std::size_t> rows) {
        zcl::bit_array_bytes state(64);
        for (std::size_t r : rows)
            state.set(r, true);
        manager->playlist_set_selection(playlist, zcl::bit_array_true(), state);
    }

    // Notes the reason given with each queue change. The tests expect 0 after an addition and 1
    // after a removal, once per call however many entries it touches.
    service_impl_single_t<queue_counter> counter;
};

TEST_F(QueueCommands, PositionsTextListsEveryPositionOfTheEntry) {
    make({{"a", {"x", "y"}}});
    manager->queue_add_playlist_item(0, 1);
    manager->queue_add_playlist_item(0, 0);
    manager->queue_add_playlist_item(0, 1);
    const playlist_queue_entry y{track("y"), 0, 1};
    zcl::stringLite text("untouched");
    EXPECT_TRUE(manager->queue_positions_text(y, text));
    // The queue is y, x, y. The text counts positions from 1, hence "1,3", while queue_find counts
    // from 0 and gives the first match.
    EXPECT_STREQ(text.c_str(), "1,3");
    EXPECT_EQ(manager->queue_find(y), 0u);
    // The same track from another place is another entry.
    text = "untouched";
    // A failed lookup must leave the caller's string as it was.
    EXPECT_FALSE(manager->queue_positions_text({track("y"), SIZE_MAX, SIZE_MAX}, text));
    EXPECT_STREQ(text.c_str(), "untouched");
}

TEST_F(QueueCommands, AddingAPlainListFindsRowsOfTheActivePlaylist) {
    make({{"a", {"a", "b", "a", "c", "a"}}});
    manager->set_active_playlist(0);
    select(0, {2});
    // "a" twice finds one selected row and repeats it; "c" has no selected row
    // and takes an unselected one; "d" is in no row.
    manager->queue_add_tracks(list_of({"a", "c", "a", "d"}), plain_caller);
    EXPECT_EQ(queue(), "a@0:2 c@0:3 a@0:2 d@-1:-1");
    // Four entries from one call make a single notification.
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{0}));
}

TEST_F(QueueCommands, AddingStopsAtTheRoomLeft) {
    make({{"a", {"x"}}});
    for (int k = 0; k < 254; ++k)
        manager->queue_add_handle(track("q" + std::to_string(k)));
    // 254 entries leave room for two: m and n take indexes 254 and 255, and o is dropped without
    // the call failing.
    manager->queue_add_tracks(list_of({"m", "n", "o"}), plain_caller);
    EXPECT_EQ(manager->queue_count(), 256u);
    zcl::list_t<playlist_queue_entry> all;
    manager->queue_get_items(all);
    EXPECT_STREQ(all[255].handle->get_location().get_path(), "/music/n.flac");
}

TEST_F(QueueCommands, TheSelectionCallerQueuesSelectedRows) {
    make({{"a", {"x"}}, {"b", {"p", "q", "r"}}});
    manager->set_active_playlist(1);
    select(1, {0, 2});
    manager->queue_add_tracks({}, selection_caller);
    EXPECT_EQ(queue(), "p@1:0 r@1:2");
    EXPECT_TRUE(manager->queue_is_all_queued({}, selection_caller));
    // Row 1 (q) was never queued, and one such row is enough to make the answer false.
    select(1, {0, 1});
    EXPECT_FALSE(manager->queue_is_all_queued({}, selection_caller));
    // An empty selection counts as not queued, unlike the empty plain list, which counts as fully
    // queued.
    select(1, {});
    EXPECT_FALSE(manager->queue_is_all_queued({}, selection_caller)) << "nothing selected";

    // Removing through the selection takes the entries of selected rows only.
    select(1, {2});
    manager->queue_remove_tracks({}, selection_caller);
    EXPECT_EQ(queue(), "p@1:0");
    manager->set_active_playlist(SIZE_MAX);
    EXPECT_FALSE(manager->queue_is_all_queued({}, selection_caller)) << "no active playlist";
}

TEST_F(QueueCommands, APlainListIsAllQueuedWhenEveryTrackIs) {
    make({{"a", {}}});
    manager->queue_add_handle(track("x"));
    manager->queue_add_handle(track("y"));
    // Repeats in the list need no repeats in the queue: the single entry for y answers for both.
    EXPECT_TRUE(manager->queue_is_all_queued(list_of({"y", "x", "y"}), plain_caller));
    EXPECT_FALSE(manager->queue_is_all_queued(list_of({"x", "z"}), plain_caller));
    EXPECT_TRUE(manager->queue_is_all_queued({}, plain_caller));
    manager->queue_remove_tracks(list_of({"x"}), plain_caller);
    EXPECT_EQ(queue(), "y@-1:-1");
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{0, 0, 1}));
}

TEST_F(QueueCommands, TheRemoveCommandShowsOnlyForAFullyQueuedListOfAtMost256) {
    make({{"a", {}}});
    playback_queue_context_commands commands(*manager);
    metadb_handle_list_t many;
    for (int k = 0; k < 257; ++k) {
        // Names repeat after 200, so the list reaches 257 items while 200 queued entries cover all
        // of it. Queueing 257 would run into the queue's own limit of 256.
        many.add_item(track("t" + std::to_string(k % 200)));
        if (k < 200) manager->queue_add_handle(many[k]);
    }
    EXPECT_TRUE(manager->queue_is_all_queued(many, plain_caller));
    // Everything is queued, as the line above shows, so the length alone hides the command.
    EXPECT_FALSE(commands.display(playback_queue_context_commands::command_remove, many, plain_caller));
    many.keep_mask(zcl::bit_array_range(0, 256));
    EXPECT_TRUE(commands.display(playback_queue_context_commands::command_remove, many, plain_caller));
    // Making room first keeps the list within 256 items, so the next refusal comes from the
    // unqueued track and not from the length.
    many.keep_mask(zcl::bit_array_range(1, 255));
    many.add_item(track("never queued"));
    EXPECT_FALSE(commands.display(playback_queue_context_commands::command_remove, many, plain_caller));
    EXPECT_TRUE(commands.display(playback_queue_context_commands::command_add, many, plain_caller));

    commands.command(playback_queue_context_commands::command_remove, list_of({"t5"}), plain_caller);
    EXPECT_EQ(manager->queue_count(), 199u);
    zcl::stringLite name;
    commands.item_name(0, name);
    EXPECT_STREQ(name.c_str(), "Add to playback queue");
    // The commands are numbered 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(commands.item_name(2, name), zcl::exception_invalid_params);
    EXPECT_THROW(commands.item_guid(2), zcl::exception_invalid_params);
}

// The registered context-menu item: the two commands at the top of the
// built-in track commands' group, acting on the program's manager.
TEST_F(QueueCommands, TheContextMenuListsTheTrackCommandsOfTheRegisteredItem) {
    make({{"a", {"x"}}, {"b", {"p", "q", "r"}}});
    service_ptr_t<contextmenu_item_v2> item;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != contextmenu_item::class_guid) continue;
        service_ptr object;
        f->instance_create(object);
        service_ptr_t<contextmenu_item_v2> candidate;
        // The interface query comes first, since the candidate is null when it fails and the calls
        // after it would go through a null pointer.
        if (object.service_query_t(candidate) && candidate->item_count() == 2 &&
            candidate->item_guid(0) ==
                GUID{0x6A8212B3, 0x203A, 0x4B4F, {0xA6, 0x34, 0xBE, 0x09, 0x5F, 0x60, 0x95, 0xCE}})
            item = candidate;
    }
    // An assertion that ends the test, because the lines below dereference the item.
    ASSERT_TRUE(item.is_valid()) << "no registered item holds the queue's commands";
    EXPECT_EQ(item->parent_group(), contextmenu_groups::root);
    EXPECT_EQ(item->sort_priority(), -100.0);
    EXPECT_EQ(item->item_guid(1), (GUID{0xBA558EDB, 0x87DC, 0x4B19, {0x99, 0xA5, 0x89, 0x8C, 0x15, 0x72, 0x85, 0xBD}}));
    zcl::stringLite name;
    item->item_name(1, name);
    EXPECT_STREQ(name.c_str(), "Remove from playback queue");
    EXPECT_THROW(item->item_guid(2), zcl::exception_invalid_params);

    // What a user does in the playlist: the selected rows' menu.
    manager->set_active_playlist(1);
    select(1, {0, 2});
    // Tells whether the menu would show the command for the current selection. A null node counts
    // as not shown and is tested before it is used.
    const auto shown = [&](uint32_t index) {
        std::unique_ptr<contextmenu_item_node_root> node = item->instantiate_item(index, {}, selection_caller);
        zcl::stringLite label;
        uint32_t flags = 0;
        return node && node->query_display(label, flags, {}, selection_caller);
    };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1)) << "nothing is queued yet";
    item->instantiate_item(0, {}, selection_caller)->execute({}, selection_caller);
    EXPECT_EQ(queue(), "p@1:0 r@1:2");
    EXPECT_TRUE(shown(1));
    // The add ran through a node; the removal takes the direct route, and both must act on the
    // selected rows.
    item->execute_by_guid(1, GUID{}, {}, selection_caller);
    EXPECT_EQ(queue(), "");
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{0, 1}));
}

TEST_F(QueueCommands, TheClearCommandShowsWhileTheQueueHoldsSomething) {
    make({{"a", {}}});
    service_ptr_t<mainmenu_commands> clear;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != mainmenu_commands::class_guid) continue;
        service_ptr object;
        f->instance_create(object);
        service_ptr_t<mainmenu_commands> commands;
        if (object.service_query_t(commands) && commands->command_count() == 1 &&
            commands->command_guid(0) ==
                GUID{0xD448C3A4, 0x4ADF, 0x47C6, {0x8B, 0x81, 0x15, 0xCC, 0xB4, 0x5B, 0x69, 0xE5}})
            clear = commands;
    }
    ASSERT_TRUE(clear.is_valid());
    zcl::stringLite name;
    uint32_t flags = 0;
    // An empty queue hides the command.
    EXPECT_FALSE(clear->command_display(0, name, flags));
    manager->queue_add_handle(track("x"));
    manager->queue_add_handle(track("y"));
    EXPECT_TRUE(clear->command_display(0, name, flags));
    EXPECT_STREQ(name.c_str(), "Clear playback queue");
    clear->execute_command(0, {});
    EXPECT_EQ(manager->queue_count(), 0u);
    // Two additions give two notifications, while clearing both entries gives one.
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{0, 0, 1}));
}

TEST_F(QueueCommands, DeletedAndMovedFilesReachTheQueue) {
    make({{"a", {"x", "y"}}});
    // Two handles on one path that differ in subsong, queued with another track between them, so
    // the removal must match by path and take entries that are not adjacent.
    const metadb_handle_ptr sub1 = metadb_handle_create(playable_location("/music/cue.flac", 1));
    const metadb_handle_ptr sub2 = metadb_handle_create(playable_location("/music/cue.flac", 2));
    manager->queue_add_handle(sub1);
    manager->queue_add_playlist_item(0, 1);
    manager->queue_add_handle(sub2);
    manager->queue_add_handle(track("z"));
    // Drops the reasons of the four additions, so the later checks see just the deletion and the
    // move.
    counter.reasons.clear();

    zcl::list_t<const char*> deleted;
    deleted.add_item("/music/cue.flac");
    manager->remove_deleted_files(deleted);
    EXPECT_EQ(queue(), "y@0:1 z@-1:-1") << "every subsong of the file goes";
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{1}));

    zcl::list_t<const char*> from, to, too_short;
    from.add_item("/music/y.flac");
    from.add_item("/music/z.flac");
    to.add_item("/music/moved/y.flac");
    to.add_item("/music/moved/z.flac");
    too_short.add_item("/music/moved/y.flac");
    // The lists pair up by index. With two old paths and one new one the call changes nothing, not
    // even the entry that has a partner.
    manager->relocate_moved_files(from, too_short);
    EXPECT_EQ(queue(), "y@0:1 z@-1:-1");
    manager->relocate_moved_files(from, to);
    zcl::list_t<playlist_queue_entry> all;
    manager->queue_get_items(all);
    EXPECT_STREQ(all[0].handle->get_location().get_path(), "/music/moved/y.flac");
    // The moved entry must hold the very handle that the new location yields, not just one with an
    // equal path.
    EXPECT_TRUE(all[1].handle == metadb_handle_create(playable_location("/music/moved/z.flac", 0)));
    EXPECT_EQ(counter.reasons, (std::vector<uint32_t>{1})) << "a move tells no one";
}

// ---- the manager's service and its hooks

TEST_F(QueueCommands, TheManagerAnswersEveryGeneration) {
    make({{"a", {}}});
    const GUID generations[] = {
        playlist_manager::class_guid,    playlist_manager_v2::class_guid, playlist_manager_v3::class_guid,
        playlist_manager_v4::class_guid, playlist_manager_v5::class_guid, playlist_manager_v6::class_guid,
        playlist_manager_v7::class_guid,
    };
    for (const GUID& g : generations) {
        service_ptr out;
        EXPECT_TRUE(manager->service_query(out, g)) << std::hex << g.Data1;
        // Every generation must come back as the same object at the same address, whichever
        // interface was asked for.
        EXPECT_EQ(static_cast<void*>(out.get_ptr()), static_cast<void*>(static_cast<service_base*>(manager.get_ptr())));
    }
    EXPECT_TRUE(playlist_manager_v7::get() == playlist_manager_v7::ptr(manager.get_ptr()));
}

TEST_F(QueueCommands, DefaultActionPlaysThroughTheHook) {
    make({{"a", {"x", "y", "z"}}});
    std::vector<std::string> played;
    // The hook captures a local by reference, so the old hooks must return before the test ends.
    // The checks in between are EXPECT ones, which let the test run on to that line after a
    // failure.
    const playlist_playback_hooks old = playlist_set_playback_hooks(
        {[&](const metadb_handle_ptr& h, std::size_t p, std::size_t i) {
             played.push_back(std::string(h->get_location().get_path()) + " " + index_text(p) + ":" +
                              index_text(i));
         },
         nullptr});
    // SIZE_MAX asks for the focused item, and none is set yet. The next two calls name an item
    // past the last index, 2, and a playlist that does not exist.
    EXPECT_FALSE(manager->playlist_execute_default_action(0, SIZE_MAX)) << "no focus";
    EXPECT_FALSE(manager->playlist_execute_default_action(0, 3));
    EXPECT_FALSE(manager->playlist_execute_default_action(1, 0));
    manager->playlist_set_focus_item(0, 1);
    EXPECT_TRUE(manager->playlist_execute_default_action(0, SIZE_MAX));
    EXPECT_TRUE(manager->playlist_execute_default_action(0, 2));
    playlist_set_playback_hooks(old);
    // Two entries for five calls: the three refused ones never reached the hook.
    EXPECT_EQ(played, (std::vector<std::string>{"/music/y.flac 0:1", "/music/z.flac 0:2"}));
}

TEST_F(QueueCommands, CreatingWithContentAsksForTheAutoplaylist) {
    make({{"a", {}}});
    std::vector<std::size_t> asked;
    const autoplaylist_restore_hook old = playlist_set_autoplaylist_restore([&](std::size_t p) {
        asked.push_back(p);
        // Answering false declines the restore, so the new playlist keeps the tracks passed in.
        return false;
    });
    tamberlyne_io::abort_callback_dummy abort;
    EXPECT_EQ(manager->create_playlist_ex("new", 3, 0, list_of({"x", "y"}), nullptr, abort), 0u);
    playlist_set_autoplaylist_restore(old);
    // The hook is asked once, with the index at which the playlist was created.
    EXPECT_EQ(asked, (std::vector<std::size_t>{0}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(autoplaylist_restore_from_property(0)) << "no autoplaylist manager is registered here";
}

} // namespace
