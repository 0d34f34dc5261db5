// Adding locations: real folders and files in a temporary folder, the track
// database over a store of its own, a test input for ".tone" files, a
// one-path-per-line playlist format, and a threaded process that runs each
// job at once on a worker thread.
#include "player/playlists/incoming_item_filter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "foundation/zcl/utf8.h"
#include "platform/system/main_loop.h"
#include "player/core/config/config_store.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/metadb/metadb_store.h"
#include "player/playlists/tests/core_for_tests.h"
#include "sdk/metadb/file_info.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/threads/threaded_process.h"

using tamberlyne_io::abort_callback;
using tamberlyne_playlists::incoming_path_wanted;
using playlist_loader_callback::entry_directory_enumerated;
using playlist_loader_callback::entry_from_playlist;
using playlist_loader_callback::entry_user_requested;

namespace {

// ---- The program around the filter -------------------------------------------

// Claims ".tone" files; the input manager of the shared test services opens them.
class tone_entry : public input_entry {
public:
    bool is_our_content_type(const char*) override { return false; }
    // Takes "cue" as well as "tone", in any letter case. Since an input claims cue sheets, a
    // refusal of one found in a folder must come from the masks and not from the lack of an input.
    bool is_our_path(const char*, const char* extension) override { return zcl::stricmp_utf8(extension, "tone") == 0 || zcl::stricmp_utf8(extension, "cue") == 0; }
    void open_for_decoding(service_ptr_t<input_decoder>&, tamberlyne_io::file_ptr, const char*,
                           abort_callback&) override {
        // This entry only answers whether a path is claimed. Throwing here makes a route that
        // opens a file through it, rather than through the input manager, show up as an error.
        throw zcl::exception_not_implemented();
    }
    void open_for_info_read(service_ptr_t<input_info_reader>&, tamberlyne_io::file_ptr, const char*,
                            abort_callback&) override {
        throw zcl::exception_not_implemented();
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, tamberlyne_io::file_ptr, const char*,
                             abort_callback&) override {
        throw zcl::exception_not_implemented();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
};
// The factories are globals, so they exist before main runs and are in the list from which
// ensure_core builds its service index.
service_factory_single_t<config_store_impl, tlyn::configStore> g_config_store;
service_factory_single_t<tone_entry, input_entry> g_tone_entry;
service_factory_single_t<sdk_test::test_input_manager, input_manager> g_input_manager;
// Reads any line, directives included, as a path; only the M3U reader knows "#EXTM3U".
service_factory_single_t<sdk_test::line_playlist, playlist_loader> g_lines("lines", false, "#EXTM3U\n");

// A playlist format whose files are always damaged.
class damaged_playlist : public sdk_test::line_playlist {
public:
    damaged_playlist() : line_playlist("damaged", false) {}
    void open(const char*, const tamberlyne_io::file_ptr&, playlist_loader_callback&, abort_callback&) override {
        // The text matters: the popup shows it after the location, and a test looks for it there.
        throw tamberlyne_io::exception_io_data("damaged list");
    }
};
service_factory_single_t<damaged_playlist, playlist_loader> g_damaged;

class quiet_status : public threaded_process_status {
public:
    void report_progress(uint32_t) override {}
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char*, std::size_t) override {}
    void show_item_path(const char*, std::size_t) override {}
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    // Together with paused() answering false, this lets a job that asks about pausing go straight
    // on.
    bool wait_while_paused() override { return true; }
};

// Runs each job at once; a set abort token makes the next run end aborted.
class instant_threaded_process : public threaded_process {
public:
    // Unlike the modeless form, this hands back how the run ended: false when it was aborted.
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags, platform::window_handle,
                   const char* title, std::size_t) override {
        return run(job, "modal " + std::to_string(flags) + " " + title);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char* title, std::size_t) override {
        run(job, "modeless " + std::to_string(flags) + " " + title);
        // True means only that the job was run. An abort reaches the caller through the job's
        // on_finish, not through this result.
        return true;
    }
    // Calls on_start and on_finish on the caller's thread and run on a new one, which is joined in
    // between. When this returns, the job is over, and only callbacks it queued for the main
    // thread can still be waiting.
    bool run(const service_ptr_t<threaded_process_callback>& job, std::string how) {
        runs.push_back(std::move(how));
        job->on_start({});
        tamberlyne_io::abort_callback_impl abort;
        // Set before the job starts, so the job meets the abort at its first check, without any
        // timing in the test.
        if (abort_next) abort.abort();
        quiet_status status;
        // The lambda uses the caller's locals by reference, which holds because the thread is
        // joined before they go out of scope.
        std::thread([&] {
            try {
                // Only an abort is caught. Any other exception would leave the thread function and
                // end the test program through std::terminate, so a job has to deal with its own
                // errors.
                job->run(status, abort);
            } catch (const tamberlyne_io::exception_aborted&) {
            }
            // Read on the worker after the job has run: this code never names the thread, so the
            // name found is the one the job gave it.
            thread_name = zcl::current_thread_name();
        }).join();
        // Taken from the test's flag and not from the job, so a job that ignored the abort is
        // still finished as aborted. The flag is cleared at once and affects a single run.
        const bool aborted = abort_next;
        abort_next = false;
        job->on_finish({}, aborted);
        return !aborted;
    }
    std::vector<std::string> runs;
    std::string thread_name;
    bool abort_next = false;
};
service_factory_single_t<instant_threaded_process, threaded_process> g_threaded_process;

class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        // Locked because a popup may be asked for on a job's worker thread. Tests read the list
        // without the lock, after the worker has been joined.
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(std::string(title) + "|" + message);
    }
    std::mutex lock;
    std::vector<std::string> shown;
};
service_factory_single_t<popup_recorder, popup_message_service> g_popups;

// The main thread's queue: callbacks wait until the test drains them.
class held_queue : public main_thread_queue {
public:
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back(callback);
    }
    // Runs rounds until one finds nothing, so callbacks queued by other callbacks run too.
    void drain() {
        for (;;) {
            std::vector<service_ptr_t<main_thread_callback>> now;
            {
                // The lock covers only the swap. A callback that queues another one takes the same
                // mutex, and would deadlock if it were still held while the callbacks run.
                std::lock_guard<std::mutex> guard(lock);
                now.swap(held);
            }
            if (now.empty()) return;
            for (auto& c : now)
                c->callback_run();
        }
    }
    std::mutex lock;
    std::vector<service_ptr_t<main_thread_callback>> held;
};
service_factory_single_t<held_queue, main_thread_queue> g_queue;

class recording_notify : public process_locations_notify {
public:
    void on_processed(const metadb_handle_list_t& items) override {
        for (std::size_t i = 0; i < items.get_count(); ++i)
            paths.push_back(items[i]->get_location().get_path());
        outcome = "processed";
    }
    void on_cancelled() override { outcome = "cancelled"; }
    std::vector<std::string> paths;
    // Empty until one of the two answers arrives, so a missing answer differs from both.
    std::string outcome;
};

class zcl_list : public zcl::list_base_const_t<const char*> {
public:
    explicit zcl_list(std::vector<std::string> items) : m_items(std::move(items)) {}
    std::size_t get_count() const override { return m_items.size(); }
    // Hands out a pointer into the list's own strings, valid only while the list lives. add_async
    // passes a temporary, which is gone before the main thread's queue is drained.
    void get_item(const char*& out, std::size_t index) const override { out = m_items[index].c_str(); }

private:
    std::vector<std::string> m_items;
};

class Incoming : public testing::Test {
protected:
    Incoming() {
        // Comes first, because the store and the filter below need the services it sets up. It
        // does its work once for the whole program.
        playlists_test::ensure_core();
        // A writable array and not a literal, since mkdtemp puts the real name in place of the X
        // characters.
        char pattern[] = "/tmp/incoming-test-XXXXXX";
        folder = mkdtemp(pattern);
        metadb2::store_options options;
        options.path = folder + "/metadb.sqlite";
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
        std::filesystem::create_directory(folder + "/music");
        // The services are static and outlive each test, so the records of an earlier test would
        // otherwise be counted in this one.
        tp().runs.clear();
        popups().shown.clear();
    }
    ~Incoming() override {
        // The store goes before the folder, because its database file lies inside. Errors of the
        // removal go to ec, so the destructor doesn't throw.
        metadb2::install_store(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static instant_threaded_process& tp() { return g_threaded_process.get_static_instance(); }
    static popup_recorder& popups() { return g_popups.get_static_instance(); }

    std::string write(const std::string& name, const std::string& content) {
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
        return "file://" + folder + "/" + name;
    }
    std::vector<std::string> add_async(std::vector<std::string> locations, uint32_t flags = 0,
                                       std::string* outcome = nullptr) {
        service_ptr_t<recording_notify> notify = new service_impl_t<recording_notify>();
        playlist_incoming_item_filter_v2::get()->process_locations_async(zcl_list(std::move(locations)), flags,
                                                                        nullptr, nullptr, {}, notify);
        // The job has already run, but its answer may wait in the main thread's queue. Without
        // this the result could be read before it arrived.
        g_queue.get_static_instance().drain();
        if (outcome) *outcome = notify->outcome;
        return notify->paths;
    }

    std::string folder;
};

// ---- Tests -------------------------------------------------------------------

TEST(IncomingCanonicalize, MakesLocationsAbsolute) {
    struct row {
        const char* location;
        const char* base;
        const char* expected;
    } rows[] = {
        {"a/b.mp3", "/lists", "/lists/a/b.mp3"},
        {"a\\b.mp3", "/lists", "/lists/a/b.mp3"},
        {"a/b.mp3", "/lists/", "/lists/a/b.mp3"},
        {"a.mp3", "file:///lists", "file:///lists/a.mp3"},
        {"e.flac", "webdav-http://127.0.0.1:8080/d", "webdav-http://127.0.0.1:8080/d/e.flac"},
        {"/x.mp3", "/lists", "/x.mp3"},
        {"file:///x.mp3", "/lists", "file:///x.mp3"},
        {"http://h/s", "/lists", "http://h/s"},
        {"a.mp3", "http://h/list/", "http://h/list/a.mp3"},
        {"a.mp3", "http://h/list", "http://h/list/a.mp3"},
        {"../a.mp3", "HTTPS://h/x/list", "HTTPS://h/x/a.mp3"},
        {"b.mp3", "ftp://127.0.0.1:2121/m", "ftp://127.0.0.1:2121/m/b.mp3"},
        {"./c/../d.mp3", "/lists", "/lists/./c/../d.mp3"},
    };
    for (const row& r : rows) {
        zcl::stringLite out;
        process_locations_canonicalize_path(out, r.location, r.base);
        EXPECT_STREQ(out.c_str(), r.expected) << r.location << " against " << r.base;
    }
}

TEST_F(Incoming, TheDefaultMasksRefuseCueSheetsFoundInFolders) {
    // Reads the settings instead of spelling the masks out, so the checks apply to the defaults
    // themselves.
    const std::string restrict = tamberlyne_playlists::cfg_incoming_restrict.get();
    const std::string exclude = tamberlyne_playlists::cfg_incoming_exclude.get();
    EXPECT_FALSE(incoming_path_wanted("file:///m/a.cue", entry_directory_enumerated, restrict, exclude));
    EXPECT_FALSE(incoming_path_wanted("file:///m/a.CuE", entry_directory_enumerated, restrict, exclude));
    // The same path passes when the user asked for it or a playlist names it: the origin decides
    // whether the masks apply.
    EXPECT_TRUE(incoming_path_wanted("file:///m/a.cue", entry_user_requested, restrict, exclude));
    EXPECT_TRUE(incoming_path_wanted("file:///m/a.cue", entry_from_playlist, restrict, exclude));
    EXPECT_TRUE(incoming_path_wanted("file:///m/a.tone", entry_directory_enumerated, restrict, exclude));
    // Nothing claims it.
    EXPECT_FALSE(incoming_path_wanted("file:///m/a.txt", entry_directory_enumerated, restrict, exclude));
    // An input claims the file and nothing is excluded, yet it is refused, because it doesn't
    // match the restricting mask.
    EXPECT_FALSE(incoming_path_wanted("file:///m/a.tone", entry_directory_enumerated, "*.mp3", ""));
}

TEST_F(Incoming, AFolderAndAFileInItGiveTheFileOnceInPathOrder) {
    const std::string b = write("music/b.tone", "1");
    const std::string a = write("music/a.tone", "1");
    write("music/notes.txt", "not a track");
    // b is reached twice, by name and through the folder, and comes back once. It was named first
    // but is sorted behind a, and notes.txt drops out because no input claims it.
    const auto got = add_async({b, "file://" + folder + "/music"});
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));
    EXPECT_EQ(tp().runs, (std::vector<std::string>{"modeless 17 Processing files"}));
    EXPECT_EQ(tp().thread_name, "Tlyn Import Locations Thread");
}

TEST_F(Incoming, KeepingTheOrderKeepsRepeats) {
    const std::string b = write("music/b.tone", "1");
    const std::string a = write("music/a.tone", "1");
    // With these flags the list comes back as given, where a request without flags would sort it
    // and drop the second b.
    EXPECT_EQ(add_async({b, a, b}, playlist_incoming_item_filter::op_flag_no_filter | 6),
              (std::vector<std::string>{b, a, b}));
    // The request's flags change those handed to the threaded process: 401 here, against 17 for a
    // request with flags 0.
    EXPECT_EQ(tp().runs.back(), "modeless 401 Processing files");
}

TEST_F(Incoming, APlaylistKeepsItsOrderAndRepeatedEntries) {
    const std::string b = write("music/b.tone", "1");
    const std::string a = write("music/a.tone", "1");
    const std::string lines = write("list.lines", "#EXTM3U\n" + b + "\n" + a + "\n" + b + "\n");
    // Four lines give three tracks, as the directive line yields none. The order b, a, b also
    // shows that playlist entries are neither sorted nor freed of repeats.
    EXPECT_EQ(add_async({lines}), (std::vector<std::string>{b, a, b}));
    // The relative entries are resolved against the list's own folder and come back as the same
    // full location as b.
    const std::string m3u = write("list.m3u", "#EXTM3U\nmusic/b.tone\n" + a + "\nmusic/b.tone\n");
    EXPECT_EQ(add_async({m3u}), (std::vector<std::string>{b, a, b}));
}

TEST_F(Incoming, UnreadableLocationsGiveOnePopupAndTheRestIsAdded) {
    const std::string a = write("music/a.tone", "1");
    const std::string gone1 = write("one.damaged", "x");
    const std::string gone2 = write("two.damaged", "x");
    // The good file stands between two damaged lists, so a failure must neither end the job nor
    // lose what follows it.
    EXPECT_EQ(add_async({gone1, a, gone2}), (std::vector<std::string>{a}));
    ASSERT_EQ(popups().shown.size(), 1u);
    const std::string& popup = popups().shown[0];
    // rfind with position 0 can match only at the start, so this checks that the popup's title is
    // "Information".
    EXPECT_EQ(popup.rfind("Information|", 0), 0u) << popup;
    // Each failure has a line of its own: the location, a colon and the text of the exception.
    EXPECT_NE(popup.find("\n" + gone1 + ": damaged list"), std::string::npos) << popup;
    EXPECT_NE(popup.find("\n" + gone2 + ": damaged list"), std::string::npos) << popup;
}

TEST_F(Incoming, APasswordInAnAddedUrlIsSavedAndKeptOutOfTheTracks) {
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::chmod(folder.c_str(), 0755);
    write("music/a.tone", "1");
    write("music/b.tone", "1");
    std::filesystem::create_directory(folder + "/web");
    // Serves the files of the music folder, so that "/a.tone" on this server is music/a.tone.
    kvtest::nginxServer web(folder + "/web", folder + "/music");
    const std::string server = "127.0.0.1:" + std::to_string(web.port());
    const auto saved_password = [&](const std::string& user) {
        // The address asked with holds only the user name, so a password in the answer must come
        // from what was saved.
        return tlyn_net::net_credentials_lookup(KV::parseUrlOrThrow("http://" + user + "@" + server + "/")).password;
    };
    // A playlist's entry that carries a password loses it and leaves nothing
    // saved.
    const std::string list = write("list.m3u", "#EXTM3U\nhttp://v:secret@" + server + "/b.tone\n");
    // The user name stays in the track's location and only the password is cut out, both for the
    // address added directly and for the one in the list.
    EXPECT_EQ(add_async({"http://u:pw@" + server + "/a.tone", list}),
              (std::vector<std::string>{"http://u@" + server + "/a.tone", "http://v@" + server + "/b.tone"}));
    EXPECT_EQ(saved_password("u"), "pw");
    EXPECT_EQ(saved_password("v"), "");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Incoming, CancellingReportsCancelledOrFalse) {
    const std::string a = write("music/a.tone", "1");
    std::string outcome;
    // Has to be set before each run, since the run clears it; hence the second setting below.
    tp().abort_next = true;
    EXPECT_TRUE(add_async({a}, 0, &outcome).empty());
    EXPECT_EQ(outcome, "cancelled");

    tp().abort_next = true;
    metadb_handle_list_t out;
    // The modal form has no notify object: a cancelled run answers false and leaves the list
    // empty.
    EXPECT_FALSE(playlist_incoming_item_filter::get()->process_locations(zcl_list({a}), out, true, nullptr,
                                                                         nullptr, {}));
    EXPECT_EQ(out.get_count(), 0u);
}

TEST_F(Incoming, TheModalFormLoadsTheInfoOfWhatItAdds) {
    // The content tells the test input to report two subsongs, so a single file gives two tracks.
    const std::string a = write("music/a.tone", "subsongs=2");
    metadb_handle_list_t out;
    ASSERT_TRUE(playlist_incoming_item_filter::get()->process_locations(zcl_list({a}), out, true, nullptr,
                                                                        nullptr, {}));
    ASSERT_EQ(out.get_count(), 2u);
    // A subsong number is an identifier given by the input and not a position: the second track,
    // at index 1, has 10.
    EXPECT_EQ(out[1]->get_location().get_subsong(), 10u);
    // The handle was new to the store, so the info must have been read while the job ran.
    EXPECT_TRUE(out[0]->is_info_loaded());
}

TEST_F(Incoming, DroppedDataBecomesTracks) {
    auto filter = playlist_incoming_item_filter_v2::get();
    const std::string b = write("music/b.tone", "1");
    const std::string a = write("music/a.tone", "1");

    // Another program's file list: the locations go through the import job.
    data_object::ptr files = data_object_create_store();
    files->set_data(data_format(data_format_file_list), file_list_block({folder + "/music"}));
    uint32_t effect = 0;
    EXPECT_TRUE(filter->check_dropped_data(files.get_ptr()));
    EXPECT_FALSE(filter->dropped_data_is_native(files.get_ptr()));
    EXPECT_TRUE(filter->check_dropped_data_effect(files.get_ptr(), effect));
    // A file list from another program is offered as a link.
    EXPECT_EQ(effect, drop_effect::link);
    service_ptr_t<recording_notify> notify = new service_impl_t<recording_notify>();
    filter->process_dropped_files_async(files.get_ptr(), 0, {}, notify);
    g_queue.get_static_instance().drain();
    EXPECT_EQ(notify->outcome, "processed");
    // Only the folder was dropped; its two files come back in path order, just as when a folder is
    // added by location.
    EXPECT_EQ(notify->paths, (std::vector<std::string>{a, b}));

    // The player's own tracks come back as they are, repeats and order kept.
    metadb_handle_list_t tracks;
    for (const std::string& path : {b, a, b})
        tracks.add_item(metadb::get()->handle_create(path.c_str(), 0));
    data_object::ptr own = filter->make_tracks_dataobject(tracks);
    EXPECT_TRUE(filter->dropped_data_is_native(own.get_ptr()));
    metadb_handle_list_t out;
    ASSERT_TRUE(filter->process_dropped_files(own.get_ptr(), out, true, {}));
    // Three tracks with b at the end: native data skips the sorting and the removal of repeats
    // that the file list went through.
    ASSERT_EQ(out.get_count(), 3u);
    EXPECT_EQ(std::string(out[2]->get_location().get_path()), b);

    // Nothing usable.
    data_object::ptr empty = data_object_create_store();
    EXPECT_FALSE(filter->check_dropped_data(empty.get_ptr()));
    EXPECT_FALSE(filter->process_dropped_files(empty.get_ptr(), out, true, {}));
}

TEST_F(Incoming, SortingDropsRepeatsAndAnEmptyListAnswersFalse) {
    auto filter = playlist_incoming_item_filter::get();
    metadb_handle_list_t in, out;
    // Filled beforehand, so that the failing call can be seen to leave the caller's list alone.
    out.add_item(sdk_test::make_handle("file:///kept", 0));
    EXPECT_FALSE(filter->sort_incoming(in, out));
    EXPECT_EQ(out.get_count(), 1u);
    metadb_handle_ptr b, a;
    metadb::get()->handle_create(b, playable_location("file:///m/b.tone", 0));
    metadb::get()->handle_create(a, playable_location("file:///m/a.tone", 0));
    in.add_item(b);
    in.add_item(a);
    in.add_item(b);
    ASSERT_TRUE(filter->sort_incoming(in, out));
    // Success replaces the old content: two tracks, not the earlier one plus two. The input b, a,
    // b lost its second b.
    ASSERT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
}

TEST_F(Incoming, GuessedNamesComeFromWhatAllTracksShare) {
    struct track {
        const char* title;
        const char* album_artist;
        const char* album;
    };
    // Makes tracks with tags but without files: the info is handed to the track database as hints,
    // and the handles are returned in the order given.
    auto tagged = [](std::initializer_list<track> tracks) {
        metadb_handle_list_t list;
        auto hints = metadb_io::get()->create_hint_list();
        int n = 0;
        for (const track& t : tracks) {
            metadb_handle_ptr handle;
            // The numbering starts at 0 in each call, so both filled lists below use 0.tone and
            // 1.tone, and the tags of the second call have to replace those of the first.
            metadb::get()->handle_create(handle, playable_location(("file:///guess/" + std::to_string(n++) +
                                                                    ".tone").c_str(), 0));
            file_info_impl info;
            info.replace_meta_field("title", t.title);
            // An empty string in a row leaves the field out altogether, which differs from a field
            // with an empty value.
            if (*t.album_artist) info.replace_meta_field("album artist", t.album_artist);
            if (*t.album) info.replace_meta_field("album", t.album);
            tamberlyne_io::t_filestats2 stats;
            stats.m_size = 1;
            stats.m_timestamp = 1;
            hints->add_hint(handle, info, stats, true);
            list.add_item(handle);
        }
        // Closes the batch before the list is returned, so that the guess finds the tags.
        hints->on_done();
        return list;
    };
    service_ptr_t<playlist_incoming_item_filter_v3> filter;
    ASSERT_TRUE(playlist_incoming_item_filter::get()->service_query_t(filter));
    zcl::stringLite name;
    // The titles differ and don't matter. Artist and album are compared without regard to letter
    // case, and the name takes the spelling of the first track.
    ASSERT_TRUE(filter->guess_playlist_name(tagged({{"One", "Band", "Record"}, {"Two", "band", "RECORD"}}), name));
    EXPECT_STREQ(name.c_str(), "Band - Record");
    // Neither field is shared by both tracks, so there is nothing to build a name from.
    EXPECT_FALSE(filter->guess_playlist_name(tagged({{"One", "A", "X"}, {"Two", "B", "Y"}}), name));
    EXPECT_FALSE(filter->guess_playlist_name({}, name));
}

TEST_F(Incoming, TheServiceAnswersItsFourInterfaces) {
    auto filter = playlist_incoming_item_filter::get();
    service_ptr_t<playlist_incoming_item_filter_v4> v4;
    EXPECT_TRUE(filter->service_query_t(v4));
    zcl::stringLite pattern;
    v4->get_incoming_sort_pattern(pattern);
    // Holds only while the pattern has its default, which is why the sort script tests put it back
    // when they end.
    EXPECT_STREQ(pattern.c_str(), "%path_sort%");
    EXPECT_TRUE(v4->get_incoming_sort_script().is_valid());
    EXPECT_FALSE(v4->check_dropped_data(nullptr));
    // An empty list still gives a data object, so the caller gets no null here.
    EXPECT_TRUE(v4->make_tracks_dataobject({}).is_valid());
}

} // namespace

namespace {

// ---- The sort pattern and its cached script ----------------------------------

class IncomingSortScript : public Incoming {
protected:
    // The pattern belongs to the whole program and not to one test, so it is restored for the
    // tests that run later.
    ~IncomingSortScript() override { tamberlyne_playlists::set_incoming_sort_pattern("%path_sort%"); }
};

// Answers with an empty string for a missing script and for one without fields, because building a
// std::string from a null pointer is undefined.
std::string first_field(const service_ptr_t<titleformat_object>& script) {
    const char* field = script.is_valid() ? script->get_used_field(0) : nullptr;
    return field ? field : "";
}

TEST_F(IncomingSortScript, AnEmptyPatternReadsAsPathSort) {
    tamberlyne_playlists::set_incoming_sort_pattern("");
    EXPECT_EQ(tamberlyne_playlists::get_incoming_sort_pattern(), "%path_sort%");
    // The fallback must reach the script as well as the text: sorting uses the script, not the
    // pattern read back.
    EXPECT_EQ(first_field(tamberlyne_playlists::get_incoming_sort_script()), "path_sort");
}

TEST_F(IncomingSortScript, TheScriptIsCompiledOncePerPattern) {
    tamberlyne_playlists::set_incoming_sort_pattern("%title%");
    auto first = tamberlyne_playlists::get_incoming_sort_script();
    auto second = tamberlyne_playlists::get_incoming_sort_script();
    // Compares addresses and not contents: the second call must return the cached object and not
    // an equal one compiled again.
    EXPECT_EQ(first.get_ptr(), second.get_ptr());
    EXPECT_EQ(first_field(first), "title");
    tamberlyne_playlists::set_incoming_sort_pattern("%artist%");
    auto changed = tamberlyne_playlists::get_incoming_sort_script();
    // first still holds its reference, so its object can't have been freed and its address reused.
    // Different addresses therefore mean different scripts.
    EXPECT_NE(changed.get_ptr(), first.get_ptr());
    EXPECT_EQ(first_field(changed), "artist");
    // The earlier reference stays usable after the cache moved on.
    EXPECT_EQ(first_field(first), "title");
}

TEST_F(IncomingSortScript, ReadersOnManyThreadsMeetAWriter) {
    std::atomic<bool> stop{false};
    // The readers only count wrong answers, and the check is made on the test's thread after they
    // have ended.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string field = first_field(tamberlyne_playlists::get_incoming_sort_script());
                // "path_sort" is allowed because a reader may come before the first write. Another
                // field, or none, would mean that a reader got a script belonging to no pattern
                // that was set.
                if (field != "title" && field != "artist" && field != "path_sort") ++bad;
            }
        });
    // Alternates the pattern, "%artist%" for even i and "%title%" for odd, so that each write
    // makes the cached script out of date while readers ask for it.
    for (int i = 0; i < 2000; ++i)
        tamberlyne_playlists::set_incoming_sort_pattern(i % 2 ? "%title%" : "%artist%");
    // Must come before the joins: the readers loop until they see it, and the first join would
    // otherwise wait for ever.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
