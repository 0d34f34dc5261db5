// The file and playlist flows with a scripted file dialog service (each
// dialog answers the next scripted list of texts, or nothing), an incoming
// item filter that turns each location into a track when the test says so,
// the program's playlist writers and real files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/res/dialogs.h"
#include "player/shell/menus/flows/file_flows.h"
#include "player/shell/menus/flows/file_flows_state.h"
#include "player/shell/menus/flows/playlist_clean_up.h"
#include "player/shell/tests/support/standard_menu_env.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/testing/incoming_sort_pattern.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/file_dialog.h"

using namespace tlyn_shell;
using playlist_test::track;

namespace {

// What one dialog was set up with.
struct dialog_record {
    std::string kind, title, types, directory, file_name, extension;
    int default_type = -2;
    int multi = 0;
};

// Stands in for the file dialogs without opening a window. Each setup call returns a fresh object
// that gathers the setters' values; run() files them in shown and answers from the script at once,
// before it returns.
class scripted_dialogs : public tlyn::fileDialogProvider {
public:
    // Each run takes the next answer; nullopt is a cancel.
    std::vector<std::optional<std::vector<std::string>>> answers;
    // One record for each run in the order of the runs, cancelled and unanswered ones included.
    std::vector<dialog_record> shown;

    class setup_impl : public tlyn::fileDialogSetup {
    public:
        setup_impl(scripted_dialogs& owner, const char* kind) : m_owner(owner) { m_record.kind = kind; }
        void setTitle(const char* t) override { m_record.title = t; }
        void setMultiSelect(int multi) override { m_record.multi = multi; }
        void setFileTypes(const char* types) override { m_record.types = types; }
        void setDefaultType(int index) override { m_record.default_type = index; }
        void setDefaultExtension(const char* e) override { m_record.extension = e; }
        void setDirectory(const char* folder) override { m_record.directory = folder; }
        void setFileName(const char* name) override { m_record.file_name = name; }
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        // Ends in one of three ways: dialogDone with the scripted texts, dialogCancelled for a
        // nullopt, or, with the script used up, a test failure and no notification.
        void run(const tlyn::fileDialogNotify::ptr& notify) override {
            // Recorded before the answer is looked up, so the number of records is the number of
            // dialogs run.
            m_owner.shown.push_back(m_record);
            if (m_owner.answers.empty()) {
                ADD_FAILURE() << "a dialog without a scripted answer: " << m_record.kind;
                return;
            }
            // The answer is copied out and removed before the notification. The callback may run
            // the next dialog from inside it, as a flow that asks for a format and then a folder
            // could, and that dialog must get the following answer, not this one again.
            std::optional<std::vector<std::string>> answer = m_owner.answers.front();
            m_owner.answers.erase(m_owner.answers.begin());
            if (!answer) {
                notify->dialogCancelled();
                return;
            }
            std::vector<service_ptr> items;
            for (const std::string& text : *answer)
                items.push_back(tlyn::makeString(text.c_str()));
            notify->dialogDone(tlyn::makeArrayFixed(std::move(items)));
        }
        bool query() override { return false; }
        // Gives no result, so the script serves flows that go through run() and its notification.
        tlyn::array::ptr runSync() override { return {}; }

    private:
        // A plain reference, so a setup object must not be run after the service that made it is
        // gone.
        scripted_dialogs& m_owner;
        dialog_record m_record;
    };

    service_ptr setupOpen() override { return new service_impl_t<setup_impl>(*this, "open"); }
    service_ptr setupSave() override { return new service_impl_t<setup_impl>(*this, "save"); }
    service_ptr setupFolder() override { return new service_impl_t<setup_impl>(*this, "folder"); }
    service_ptr setupAddLocation() override { return new service_impl_t<setup_impl>(*this, "location"); }
    service_ptr setupSavePlaylist() override { return new service_impl_t<setup_impl>(*this, "format"); }
};

// Holds every location request until the test resolves it: each location
// becomes the track of that path.
class held_incoming : public tam_testing::incoming_sort_pattern {
public:
    // The paths are kept as strings of their own, and the notification is held so that it can be
    // called later.
    struct request {
        std::vector<std::string> locations;
        process_locations_notify::ptr notify;
    };
    std::vector<request> pending;

    // Completes the held requests in the order they came. A test can change playlists between a
    // request and this call to see how a flow copes with a late completion.
    void resolve_all() {
        // The list is moved out first, so a request made from inside on_processed lands in pending
        // for the next call and does not disturb this loop.
        std::vector<request> now = std::move(pending);
        pending.clear();
        for (request& r : now) {
            metadb_handle_list_t items;
            for (const std::string& path : r.locations)
                items.add_item(metadb_handle_create(playable_location(path.c_str(), 0)));
            r.notify->on_processed(items);
        }
    }

    // Keeps the request and completes nothing. The flags, the parent window and the two other
    // texts are ignored.
    void process_locations_async(const zcl::list_base_const_t<const char*>& locations, uint32_t, const char*,
                                 const char*, platform::window_handle,
                                 process_locations_notify::ptr notify) override {
        request r;
        // The pointers belong to the caller's list, so the texts are copied before the call
        // returns.
        for (std::size_t i = 0; i < locations.get_count(); ++i) {
            const char* location = nullptr;
            locations.get_item(location, i);
            r.locations.emplace_back(location);
        }
        r.notify = notify;
        pending.push_back(std::move(r));
    }
};

// A format that cannot be written: every write fails.
class failing_format : public playlist_loader {
public:
    // The pointer is stored, not the text, so the extension must outlive the object; the fixture
    // passes string literals.
    explicit failing_format(const char* extension) : m_extension(extension) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&,
              tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void write(const char*, const tamberlyne_io::file_ptr&, const metadb_handle_list_t&,
               tamberlyne_io::abort_callback&) override {
        // can_write() answers true, so the format is offered for saving and the failure comes only
        // here, as an exception during the write.
        throw tamberlyne_io::exception_io_denied();
    }
    const char* get_extension() override { return m_extension; }
    bool can_write() override { return true; }
    bool is_our_content_type(const char*) override { return false; }
    bool is_associatable() override { return false; }

private:
    const char* m_extension;
};

class recorded_popups : public popup_message_service {
public:
    // Joins title and message into one text, such as "Error: ...". The lengths are ignored, so
    // both must be null-terminated.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        shown.push_back(std::string(title) + ": " + message);
    }
    std::vector<std::string> shown;
};

// Path order, ties by position, as "%path_sort%" orders these plain paths.
std::vector<std::size_t> by_path(const metadb_handle_list_t& items) {
    // The result is a permutation: order[n] is the position of the item that comes n-th.
    std::vector<std::size_t> order(items.get_count());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Subsongs are not compared. Paths a, b, a, c, c, c give 0, 2, 1, 3, 4, 5: the two a items
    // become neighbours, while c items with subsongs 1, 2, 1 stay in that order, so equal tracks
    // are not always next to each other.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return std::string(items[x]->get_location().get_path()) <
               std::string(items[y]->get_location().get_path());
    });
    return order;
}

// Joins the flows to the scripted dialogs, the held location filter and the recorded popups. A
// typical test scripts the answers, runs a flow, changes something if it needs to, calls
// resolve_all() and then checks the playlists and the remembered settings.
class FileFlows : public shell_test::standard_menu_env {
protected:
    FileFlows() {
        core.add<tlyn::fileDialogProvider>(&dialogs);
        core.add<playlist_incoming_item_filter>(&incoming);
        core.add<popup_message_service>(&popups);
        // The program's formats and file systems, as registered by their
        // modules, then a format that fails to write.
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == playlist_loader::class_guid ||
                f->get_class_guid() == tamberlyne_io::filesystem::class_guid)
                wanted.push_back(f);
        // The walk above collects the factories front to back and this loop registers them back to
        // front, so the registry receives them in the opposite order.
        for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
            core.add_factory(*it);
        core.add<playlist_loader>(&bad_format);
        // Gives the extension remembered below a format that is registered as writable, so a
        // lookup for "kbl" has something to find.
        core.add<playlist_loader>(&kbl_format);
        // Tests count on these positions: A is playlist 0 with one track, B is playlist 1 with
        // two, and the next playlist added at the end is number 2.
        make({{"A", {"a1"}}, {"B", {"b1", "b2"}}});
        manager->set_active_playlist(0);
        ui::detail::reset_beeps();
        // These settings outlive a fixture, so each test sets them anew; otherwise a folder or
        // format saved by one test would show up in the next.
        cfg_last_playlist_extension.set("kbl");
        cfg_last_playlist_folder.set("");
        cfg_last_files_folder.set("");
    }

    // The registry lets go of the members below before they go.
    ~FileFlows() override { core.clear(); }

    std::string temp(const std::string& name) {
        return (std::filesystem::path(folder.path()) / name).string();
    }
    // A missing file gives an empty text, so a search in the result fails the test just as wrong
    // content would.
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string name_of(std::size_t playlist) {
        zcl::stringLite name;
        manager->playlist_get_name(playlist, name);
        return name.c_str();
    }
    // One digit per item in playlist order: "0011" means that the last two of four items are
    // selected.
    std::string selection_text(std::size_t playlist) {
        std::string out;
        for (std::size_t i = 0; i < manager->playlist_get_item_count(playlist); ++i)
            out += playlist_helpers::is_entry_selected(*manager, playlist, i) ? '1' : '0';
        return out;
    }

    std::vector<service_factory_base*> wanted;
    service_impl_single_t<scripted_dialogs> dialogs;
    service_impl_single_t<held_incoming> incoming;
    service_impl_single_t<recorded_popups> popups;
    service_impl_single_t<failing_format> bad_format{"bad"};
    service_impl_single_t<failing_format> kbl_format{"kbl"};
};

} // namespace

TEST_F(FileFlows, OpenIntoALockedPlaylistFillsANewOneAndPlaysIt) {
    lock(0, playlist_lock::filter_add);
    // Puts an entry in the queue, so that the empty queue checked at the end shows the flow
    // cleared it.
    manager->queue_add_playlist_item(1, 0);
    dialogs.answers = {std::vector<std::string>{"/music/x1.flac", "/music/x2.flac"}};
    file_flows::open_files(file_flows::open_mode::replace_and_play);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Open");
    EXPECT_EQ(dialogs.shown[0].multi, 1);
    // The folder part of the chosen files, already remembered while the locations are still
    // unresolved.
    EXPECT_EQ(cfg_last_files_folder.get(), "/music");
    // The new playlist exists before the tracks arrive; they are put into it by resolve_all()
    // below.
    ASSERT_EQ(manager->get_playlist_count(), 3u);
    incoming.resolve_all();
    EXPECT_EQ(items(2), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    EXPECT_EQ(manager->get_playing_playlist(), 2u);
    EXPECT_EQ(manager->queue_count(), 0u);
    EXPECT_EQ(playback->calls, (std::vector<std::string>{"stop", "start 1"}));
}

TEST_F(FileFlows, AddedFilesReachTheirTargetWhenAPlaylistIsInsertedBeforeIt) {
    manager->set_active_playlist(1);
    // Selects b1 alone, so that the check below can show the old selection being replaced by the
    // added items.
    manager->playlist_set_selection(1, zcl::bit_array_true(), zcl::bit_array_one(0));
    dialogs.answers = {std::vector<std::string>{"/music/n1.flac", "/music/n2.flac"}};
    file_flows::open_files(file_flows::open_mode::add);
    // Inserting at position 0 moves B from 1 to 2 while the request is pending. A completion that
    // went by the saved number would fill A, which now stands at 1.
    manager->create_playlist("Inserted", 8, 0);
    incoming.resolve_all();
    EXPECT_EQ(items(2), (std::vector<std::string>{"b1", "b2", "n1", "n2"}));
    EXPECT_EQ(selection_text(2), "0011");
    // The focus goes to the first added item, which follows b1 and b2.
    EXPECT_EQ(manager->playlist_get_focus_item(2), 2u);
    EXPECT_EQ(manager->playlist_get_item_count(0), 0u);
    EXPECT_TRUE(manager->playlist_is_undo_available(2));
    EXPECT_TRUE(playback->calls.empty());
}

TEST_F(FileFlows, ACompletionAfterItsTargetWasRemovedDropsTheItems) {
    dialogs.answers = {std::vector<std::string>{"/music/n1.flac"}};
    file_flows::open_files(file_flows::open_mode::add);
    // B slides down to position 0, the number the removed target had. The items must be dropped
    // and not land in B.
    manager->remove_playlists(zcl::bit_array_one(0));
    incoming.resolve_all();
    ASSERT_EQ(manager->get_playlist_count(), 1u);
    EXPECT_EQ(items(0), (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(FileFlows, ACancelledDialogChangesNothing) {
    // One cancel for each of the four flows below; a flow that opened a second dialog would run
    // out of answers and fail the test.
    dialogs.answers = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    file_flows::open_files(file_flows::open_mode::add);
    file_flows::add_folder();
    file_flows::load_playlist();
    // An empty track list still brings up the dialog, as the count of four below shows.
    tlyn::menuSavePlaylist(metadb_handle_list_t());
    EXPECT_EQ(dialogs.shown.size(), 4u);
    EXPECT_TRUE(incoming.pending.empty());
    EXPECT_EQ(manager->get_playlist_count(), 2u);
    EXPECT_EQ(cfg_last_files_folder.get(), "");
    EXPECT_EQ(cfg_last_playlist_folder.get(), "");
    EXPECT_EQ(cfg_last_playlist_extension.get(), "kbl");
}

TEST_F(FileFlows, AddLocationAddsTheTypedAddress) {
    dialogs.answers = {std::vector<std::string>{"http://127.0.0.1:8000/stream"}};
    file_flows::add_location();
    ASSERT_EQ(incoming.pending.size(), 1u);
    EXPECT_EQ(incoming.pending[0].locations, (std::vector<std::string>{"http://127.0.0.1:8000/stream"}));
}

// The filter text is a run of name and pattern pairs split by '|', so format i has its name at
// entry 2i and its pattern at 2i + 1. For index 3 the pattern is entry 7.
TEST_F(FileFlows, SavePreselectsTheLastSavedFormatWhateverItsLetterCase) {
    const file_flows::save_filter filter = file_flows::writable_playlist_filter("KBL");
    std::vector<std::string> entries;
    std::stringstream parts(filter.types);
    for (std::string part; std::getline(parts, part, '|');)
        entries.push_back(part);
    ASSERT_EQ(entries.size() % 2, 0u);
    // Stops the test before the lookup below could read past the end of the entries.
    ASSERT_LT(static_cast<std::size_t>(filter.default_index) * 2 + 1, entries.size());
    EXPECT_EQ(entries[filter.default_index * 2 + 1], "*.kbl");
    // An extension that no format has falls back to the first entry.
    EXPECT_EQ(file_flows::writable_playlist_filter("none").default_index, 0);
}

TEST_F(FileFlows, SavePlaylistWritesTheFileAndRemembersFormatAndFolder) {
    const std::string path = temp("mine.m3u8");
    dialogs.answers = {std::vector<std::string>{path}};
    metadb_handle_list_t tracks;
    tracks.add_item(track("a1"));
    tracks.add_item(track("b2"));
    tlyn::menuSavePlaylist(tracks);
    // The dialog gets m3u8 as its default extension although the fixture remembered kbl.
    EXPECT_EQ(dialogs.shown[0].extension, "m3u8");
    EXPECT_NE(read(path).find("/music/b2.flac"), std::string::npos) << read(path);
    EXPECT_EQ(cfg_last_playlist_extension.get(), "m3u8");
    // The folder is taken from the path the dialog returned.
    EXPECT_EQ(cfg_last_playlist_folder.get(), folder.path());
}

TEST_F(FileFlows, AWriterThatThrowsShowsAnErrorAndKeepsTheFolder) {
    // A value that differs from the temporary folder, so an update after the failed write would be
    // noticed.
    cfg_last_playlist_folder.set("/before");
    dialogs.answers = {std::vector<std::string>{temp("x.bad")}};
    tlyn::menuSavePlaylist(metadb_handle_list_t());
    ASSERT_EQ(popups.shown.size(), 1u);
    // rfind with position 0 matches at the start alone, so this is a prefix test. Together with
    // the next check it fixes the frame of the message, the reason in brackets and a closing full
    // stop, but not the reason's wording.
    EXPECT_EQ(popups.shown[0].rfind("Error: Error writing playlist (", 0), 0u) << popups.shown[0];
    EXPECT_EQ(popups.shown[0].substr(popups.shown[0].size() - 2), ").");
    EXPECT_EQ(cfg_last_playlist_folder.get(), "/before");
    // The failed write must leave no file behind under the chosen name.
    EXPECT_FALSE(std::filesystem::exists(temp("x.bad")));
}

TEST_F(FileFlows, LoadPlaylistMakesAPlaylistNamedAfterTheFileAndActivatesIt) {
    // No such file is written to disk. The held filter simply turns the path into a track, so this
    // test covers the naming, the activation and the remembered folder, not the parsing of a
    // playlist.
    dialogs.answers = {std::vector<std::string>{temp("a.m3u8")}};
    file_flows::load_playlist();
    EXPECT_EQ(dialogs.shown[0].extension, "kbl");
    EXPECT_NE(dialogs.shown[0].types.find("*.m3u8"), std::string::npos);
    incoming.resolve_all();
    ASSERT_EQ(manager->get_playlist_count(), 3u);
    // The file name without its folder and extension.
    EXPECT_EQ(name_of(2), "a");
    EXPECT_EQ(manager->get_active_playlist(), 2u);
    EXPECT_EQ(cfg_last_playlist_folder.get(), folder.path());
}

TEST_F(FileFlows, SaveAllGivesPlaylistsOfOneNameFilesOfTheirOwn) {
    manager->playlist_rename(0, "Mix", 3);
    manager->playlist_rename(1, "Mix", 3);
    // Two dialogs run in turn: the first answers with a bare extension, the second with the target
    // folder.
    dialogs.answers = {std::vector<std::string>{"m3u8"}, std::vector<std::string>{folder.path()}};
    tlyn::menuFileSaveAllPlaylists();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The first dialog is preset with the remembered format, which is kbl until the answer
    // replaces it.
    EXPECT_EQ(dialogs.shown[0].file_name, "kbl");
    EXPECT_EQ(cfg_last_playlist_extension.get(), "m3u8");
    const std::string first = read(temp("Mix.m3u8"));
    // Both playlists are called Mix, so the second one's file gets a number and the first file is
    // not overwritten.
    const std::string second = read(temp("Mix (2).m3u8"));
    EXPECT_NE(first.find("/music/a1.flac"), std::string::npos);
    EXPECT_NE(second.find("/music/b1.flac"), std::string::npos);
    EXPECT_NE(second.find("/music/b2.flac"), std::string::npos);
    EXPECT_TRUE(popups.shown.empty());
    // The slash in "a/b" becomes a dash. The second Mix takes "Mix (2)", so the playlist really
    // called "Mix (2)" finds its name used and gets a suffix of its own: "Mix (2) (2)".
    EXPECT_EQ(file_flows::save_all_file_names({"a/b", "Mix", "Mix", "Mix (2)"}, "m3u8"),
              (std::vector<std::string>{"a-b.m3u8", "Mix.m3u8", "Mix (2).m3u8", "Mix (2) (2).m3u8"}));
}

TEST_F(FileFlows, SaveAllCollectsTheFailuresInOneMessage) {
    // Both playlists go to the format whose write throws. The second must still be tried after the
    // first has failed, and one popup must name both files.
    dialogs.answers = {std::vector<std::string>{"bad"}, std::vector<std::string>{folder.path()}};
    tlyn::menuFileSaveAllPlaylists();
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(
        popups.shown[0].rfind("Information: Could not save playlist to \"" + temp("A.bad") + "\" : ", 0), 0u)
        << popups.shown[0];
    EXPECT_NE(popups.shown[0].find(temp("B.bad")), std::string::npos);
}

TEST_F(FileFlows, SaveAllWithoutPlaylistsDoesNothing) {
    manager->remove_playlists(zcl::bit_array_true());
    while (manager->get_playlist_count())
        manager->remove_playlists(zcl::bit_array_true());
    tlyn::menuFileSaveAllPlaylists();
    // With nothing to save, the flow ends before it asks for a format.
    EXPECT_TRUE(dialogs.shown.empty());
}

// The six items are a, b, a, c1, c2, c1. The second a and the second c1 go, and c stays twice
// because subsongs 1 and 2 are different tracks of one file.
TEST_F(FileFlows, RemoveDuplicatesKeepsOneItemPerTrackAndSubsong) {
    const metadb_handle_ptr a = track("a"), b = track("b");
    const metadb_handle_ptr c1 = metadb_handle_create(playable_location("/music/c.flac", 1));
    const metadb_handle_ptr c2 = metadb_handle_create(playable_location("/music/c.flac", 2));
    metadb_handle_list_t list;
    for (const auto& h : {a, b, a, c1, c2, c1})
        list.add_item(h);
    const std::size_t p = manager->create_playlist("dups", 4, SIZE_MAX);
    // The negated all-true mask selects none of the inserted items.
    manager->playlist_insert_items(p, 0, list, zcl::bit_array_not(zcl::bit_array_true()));
    auto context = edit_contexts.create_playlist_context(p);
    EXPECT_TRUE(remove_duplicate_items(*context, by_path));
    EXPECT_EQ(items(p), (std::vector<std::string>{"a", "b", "c", "c"}));
    // The first undo brings back all six items and the second finds nothing, so the removal made
    // exactly one undo point and the insertion above made none.
    EXPECT_TRUE(manager->playlist_undo_restore(p));
    EXPECT_EQ(manager->playlist_get_item_count(p), 6u);
    EXPECT_FALSE(manager->playlist_undo_restore(p));
}

TEST_F(FileFlows, RemoveDuplicatesLeavesAListThatRefusesRemovalAlone) {
    metadb_handle_list_t list;
    list.add_item(track("a"));
    list.add_item(track("a"));
    // Inserted in front of a1, so the playlist holds a, a, a1: one duplicate to remove and three
    // items if the removal is refused.
    manager->playlist_insert_items(0, 0, list, zcl::bit_array_not(zcl::bit_array_true()));
    // Locked after the insertion, and for removal only, so the setup itself is not affected.
    lock(0, playlist_lock::filter_remove);
    auto context = edit_contexts.create_playlist_context(0);
    EXPECT_FALSE(remove_duplicate_items(*context, by_path));
    EXPECT_EQ(manager->playlist_get_item_count(0), 3u);
}

namespace {

// Progress as the progress window would store it.
class recorded_status : public threaded_process_status {
public:
    // Keeps the main progress values in the order reported; the secondary progress and the texts
    // are dropped.
    void report_progress(uint32_t value) override { progress.push_back(value); }
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char*, std::size_t) override {}
    void show_item_path(const char*, std::size_t) override {}
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    bool wait_while_paused() override { return true; }
    std::vector<uint32_t> progress;
};

// A file is dead when it no longer exists on disk.
bool gone_files(tamberlyne_io::abort_callback& abort,
                const std::function<void(std::size_t, std::size_t)>& progress,
                const metadb_handle_list_t& tracks, const std::function<void(std::size_t, bool)>& receiver) {
    // Progress for all tracks comes first and the verdicts follow in a second loop. An abort seen
    // here returns false before the receiver has heard of any track, so there are no partial
    // results.
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        if (abort.is_aborting()) return false;
        progress(i, tracks.get_count());
    }
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        receiver(i, !std::filesystem::exists(tracks[i]->get_location().get_path()));
    return true;
}

// Fills a playlist with five real files, t0 to t4, and then deletes t3 from disk. Its item stays
// in the playlist, so the job has exactly one dead item to find.
class DeadItems : public FileFlows {
protected:
    DeadItems() {
        metadb_handle_list_t list;
        for (int i = 0; i < 5; ++i) {
            const std::string path = temp("t" + std::to_string(i) + ".flac");
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete on disk before the next step.
            std::ofstream(path) << "x";
            list.add_item(metadb_handle_create(playable_location(path.c_str(), 0)));
        }
        playlist = manager->create_playlist("files", 5, SIZE_MAX);
        manager->playlist_insert_items(playlist, 0, list, zcl::bit_array_not(zcl::bit_array_true()));
        std::filesystem::remove(temp("t3.flac"));
        context = edit_contexts.create_playlist_context(playlist);
    }
    // Runs the job as the progress window does.
    void scan(bool aborted, std::function<void()> meanwhile = {}) {
        // The abort callback is not triggered even when aborted is true: the scan runs to its end
        // and the flag reaches on_finish alone. The meanwhile step falls between the scan and the
        // finish, where a user could still change the playlist.
        auto job = make_dead_items_job(context, gone_files);
        tamberlyne_io::abort_callback_impl abort;
        job->on_start({});
        job->run(status, abort);
        if (meanwhile) meanwhile();
        job->on_finish({}, aborted);
    }
    // File names without the folder, because the temporary folder's path is not a fixed text to
    // compare with.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager->playlist_get_item_count(playlist); ++i)
            out.push_back(
                std::filesystem::path(
                    playlist_helpers::item_handle_at(*manager, playlist, i)->get_location().get_path())
                    .filename()
                    .string());
        return out;
    }

    std::size_t playlist = SIZE_MAX;
    ui_edit_context_playlist::ptr context;
    recorded_status status;
};

} // namespace

TEST_F(DeadItems, TheDeletedFilesItemIsRemovedWithOneUndoPoint) {
    scan(false);
    EXPECT_EQ(names(), (std::vector<std::string>{"t0.flac", "t1.flac", "t2.flac", "t4.flac"}));
    // Each of the five tracks advances the bar by a fifth of 5000. The value is reported before a
    // track counts as done, so it runs from 0 to 4000.
    EXPECT_EQ(status.progress, (std::vector<uint32_t>{0, 1000, 2000, 3000, 4000}));
    EXPECT_TRUE(manager->playlist_undo_restore(playlist));
    EXPECT_EQ(names().size(), 5u);
    // A second undo finds nothing, so the removal left a single undo point.
    EXPECT_FALSE(manager->playlist_undo_restore(playlist));
}

TEST_F(DeadItems, AnAbortedScanRemovesNothing) {
    // The scan has already found t3 by then, so it is the finish step that must respect the abort.
    // It must not leave an undo point for a change that was not made.
    scan(true);
    EXPECT_EQ(names().size(), 5u);
    EXPECT_FALSE(manager->playlist_is_undo_available(playlist));
}

TEST_F(DeadItems, AContextThatStopsAllowingRemovalBeforeTheEndRemovesNothing) {
    // Removal was allowed when the job was made and while it scanned. The lock arrives just before
    // the finish, so the permission has to be checked there again.
    scan(false, [this] { lock(playlist, playlist_lock::filter_remove); });
    EXPECT_EQ(names().size(), 5u);
}

namespace {

// Has to match the id of the registered menu command, or g_execute finds nothing to run and the
// tests stop at their first assertion.
constexpr GUID add_location_command = {0x9CA39D38, 0xAC9B, 0x4CCA, {0xB0, 0xCE, 0xC0, 0xF6, 0x2D, 0x18, 0x81, 0x14}};

// The main menu's Add location over the program's own file-dialog service and
// its Add Location window, driven as a user types into it.
class AddLocationFromTheMenu : public shell_test::standard_menu_env {
protected:
    // Takes the registered file dialog services in place of the scripted one, so a real window
    // opens. The locations still go to the held filter, which keeps the address from being opened.
    AddLocationFromTheMenu() {
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == tlyn::fileDialogProvider::class_guid) core.add_factory(f);
        core.add<playlist_incoming_item_filter>(&incoming);
        make({{"A", {"a1"}}});
        manager->set_active_playlist(0);
    }
    // Closes a dialog that a test stopped by a failed assertion may have left open. Windows marked
    // gone can still be in the list and are skipped. The pump runs before core.clear(), so
    // remaining messages are handled while the services are still registered.
    ~AddLocationFromTheMenu() override {
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) == tlyn_playlists::res::add_location_dialog)
                ui::DestroyWindow(w->hwnd);
        drv.pump();
        core.clear();
    }
    // Finds the window by its dialog template, not by its title. The result is null when no such
    // window is open.
    ui::HWND location_dialog() {
        for (const auto& w : ui::detail::state().windows)
            if (!w->gone && ui::dialog_template_id(w->hwnd) == tlyn_playlists::res::add_location_dialog)
                return w->hwnd;
        return nullptr;
    }

    ui::test::Driver drv;
    service_impl_single_t<held_incoming> incoming;
};

} // namespace

TEST_F(AddLocationFromTheMenu, TheTypedAddressBecomesOneEntryOfTheActivePlaylist) {
    ASSERT_TRUE(mainmenu_commands::g_execute(add_location_command));
    // Lets pending work run, so that the window can be looked up next.
    drv.pump();
    ui::HWND dialog = location_dialog();
    ASSERT_TRUE(dialog) << "the Add Location window is open";
    // Directs the typing and clicking that follow at this dialog.
    drv.use(dialog);
    EXPECT_EQ(drv.title(), "Add location");
    drv.type(tlyn_playlists::res::add_location_combo, "http://127.0.0.1:8000/a.flac");
    drv.click(ui::IDOK);
    EXPECT_FALSE(ui::IsWindow(dialog));
    ASSERT_EQ(incoming.pending.size(), 1u);
    EXPECT_EQ(incoming.pending[0].locations, (std::vector<std::string>{"http://127.0.0.1:8000/a.flac"}));
    incoming.resolve_all();
    // The track a1 from the setup plus the new one, which is added at the end, at position 1.
    ASSERT_EQ(manager->playlist_get_item_count(0), 2u);
    EXPECT_STREQ(playlist_helpers::item_handle_at(*manager, 0, 1)->get_location().get_path(),
                 "http://127.0.0.1:8000/a.flac");
}

TEST_F(AddLocationFromTheMenu, CancelAddsNothing) {
    ASSERT_TRUE(mainmenu_commands::g_execute(add_location_command));
    drv.pump();
    ui::HWND dialog = location_dialog();
    ASSERT_TRUE(dialog);
    drv.use(dialog);
    // Leaves the dialog by the keyboard; the typed-address path must not run, so no request may be
    // pending afterwards.
    drv.key("Escape");
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_TRUE(incoming.pending.empty());
    EXPECT_EQ(manager->playlist_get_item_count(0), 1u);
}
