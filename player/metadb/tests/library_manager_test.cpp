// The library manager over scripted watchers: running folders and their
// options, failures and status texts, the first announcement, membership and
// enumeration, the callbacks and their order, the track database forwarder,
// the reset, and library_handles_by_hash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "foundation/zcl/stringLite.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"

using namespace tlyn_library;
using namespace library_test;
using metadb_test::title_length_client;
using metadb_test::titled;

namespace {

// A watcher that records what it is told and reports what the test says.
class scripted_watcher : public media_folder_watcher {
public:
    // Throws before anything is recorded, so a refused start leaves root, data and calls empty. An
    // empty data folder is accepted even with fail_with_data set, which is what lets a second
    // attempt without a store succeed.
    void start(const char* root_path, const char* data_folder, uint32_t flags_) override {
        if (fail_with_data && *data_folder) throw tamberlyne_io::exception_io_denied();
        root = root_path;
        data = data_folder;
        flags = flags_;
        calls.push_back("start " + std::to_string(flags_));
    }
    int32_t get_state() override { return state; }
    // Restart and stop are logged without touching state, so a test that needs another state has
    // to set it.
    void restart(uint32_t flags_) override { calls.push_back("restart " + std::to_string(flags_)); }
    void stop() override { calls.push_back("stop"); }

    // The manager's side of the connection. Tests send their reports through it, and holding it
    // keeps the entry alive after the manager has dropped the folder.
    service_ptr_t<library_folder_client> client;
    std::string root, data;
    uint32_t flags = 0;
    int32_t state = watcher_monitoring;
    bool fail_with_data = false;
    std::vector<std::string> calls;
};

// These paths lie outside the folders the tests configure. Membership in the library follows from
// what an entry reports, not from comparing paths.
metadb_handle_ptr handle(const std::string& name) {
    return metadb_handle_create(playable_location(("file:///music/" + name).c_str(), 0));
}

metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
    metadb_handle_list_t out;
    for (const auto& item : items)
        out.add_item(item);
    return out;
}

std::vector<std::string> names(const metadb_handle_list_t& items) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items.get_count(); ++i) {
        std::string path = items[i]->get_location().get_path();
        out.push_back(path.substr(path.rfind('/') + 1));
    }
    return out;
}

// Every callback writes to one shared log, so that order shows.
std::vector<std::string>& call_log() {
    // One log serves the whole program, so the LibraryManager constructor clears it before each
    // test.
    static std::vector<std::string> log;
    return log;
}

class dynamic_cb final : public library_callback_dynamic_v2 {
public:
    explicit dynamic_cb(std::string name) : m_name(std::move(name)) {}
    void on_items_added(const metadb_handle_list_t& items) override { log("added", items); }
    void on_items_removed(const metadb_handle_list_t& items) override { log("removed", items); }
    // Asks for one record per received item, using positions in the list it was given. The
    // forwarder test checks that these reach the source as positions in the original, longer list.
    void on_items_modified(const metadb_handle_list_t& items, metadb_io_callback_v2_data& data) override {
        log("modified+data", items);
        for (std::size_t i = 0; i < items.get_count(); ++i)
            records.push_back(data.get(i));
    }
    void on_library_initialized() override { call_log().push_back(m_name + " initialized"); }

    std::vector<metadb_v2_rec_t> records;

private:
    // Builds lines such as "d added h1 h2". The items appear in the order they arrived, so
    // comparing a line checks their order too.
    void log(const char* what, const metadb_handle_list_t& items) {
        std::string line = m_name + " " + what;
        for (const std::string& n : names(items))
            line += " " + n;
        call_log().push_back(line);
    }
    std::string m_name;
};

// A service callback without the second interface.
class plain_service : public library_callback {
public:
    // Logs no names, so the expected lines for the two service callbacks show just which method
    // ran and when.
    void on_items_added(const metadb_handle_list_t&) override { call_log().push_back("plain added"); }
    void on_items_removed(const metadb_handle_list_t&) override { call_log().push_back("plain removed"); }
    void on_items_modified(const metadb_handle_list_t&) override { call_log().push_back("plain modified"); }
};

// A service callback with the second interface and a priority of its own.
class ranked_service : public library_callback_v2, public metadb_service_priority {
public:
    using t_service_interfaces = service_interface_list<library_callback_v2, metadb_service_priority>;
    void on_items_added(const metadb_handle_list_t&) override { call_log().push_back("ranked added"); }
    void on_items_removed(const metadb_handle_list_t&) override { call_log().push_back("ranked removed"); }
    // Logged apart from the variant with data, so a dispatch to the wrong one, or to both, would
    // show in the log.
    void on_items_modified(const metadb_handle_list_t&) override { call_log().push_back("ranked modified"); }
    void on_items_modified_v2(const metadb_handle_list_t&, metadb_io_callback_v2_data&) override {
        call_log().push_back("ranked modified+data");
    }
    void on_library_initialized() override { call_log().push_back("ranked initialized"); }
    // Lower than the priorities 1.0 and -1.0 that the order test gives its dynamic callback, so
    // this one runs last there.
    double get_priority() override { return -2.0; }
};

class console_capture : public console_sink {
public:
    // A negative length means the text ends at its terminator; otherwise exactly length characters
    // are taken.
    void print(const char* text, std::ptrdiff_t length) override {
        lines.emplace_back(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    }
    std::vector<std::string> lines;
};

class LibraryManager : public ::testing::Test {
protected:
    // The factory has to be in place before init(), which is when watchers are made. It reads
    // refuse and fail_with_data at each call, so a test may change them between two runs of
    // init().
    LibraryManager() {
        call_log().clear();
        set_library_watcher_factory([this](const service_ptr_t<library_folder_client>& client) {
            service_ptr_t<scripted_watcher> w = new service_impl_t<scripted_watcher>();
            w->client = client;
            w->fail_with_data = fail_with_data;
            // Throws before the watcher is added to the list, so watchers holds only those that
            // were really handed to the manager.
            if (refuse) throw std::runtime_error(refuse_text);
            watchers.push_back(w);
            return service_ptr_t<media_folder_watcher>(w.get_ptr());
        });
    }

    // Installs the configuration and does no more. The manager acts on it at the next init(), so
    // tests call the two in that order.
    void configure(std::vector<library_folder_setting> folders, std::string restrict_text = "*",
                   std::string exclude_text = "*.CUE") {
        t_ML_config config;
        config.folders = std::move(folders);
        config.restrict_text = std::move(restrict_text);
        config.exclude_text = std::move(exclude_text);
        library_config_install(config);
    }
    // The closing separator belongs to the text. The manager's maps are keyed by it and the store
    // name is derived from it.
    std::string folder(const char* name) const { return "file://" + env.profile + "/" + name + "/"; }
    // The cast holds because the client the manager gives a watcher is its folder entry. The index
    // counts watchers in the order they were made, including those whose folder was dropped or
    // whose start failed.
    library_folder_entry& entry_of(std::size_t watcher) {
        return *static_cast<library_folder_entry*>(watchers.at(watcher)->client.get_ptr());
    }

    library_env env;
    std::vector<service_ptr_t<scripted_watcher>> watchers;
    bool refuse = false;
    std::string refuse_text;
    bool fail_with_data = false;
};

TEST_F(LibraryManager, WithNoFoldersStartAnnouncesAtOnce) {
    dynamic_cb cb("d");
    env.manager().register_callback_v2(&cb);
    configure({});
    env.manager().init();
    // init() sets up the folders but does not announce. That is left to start(), even when there
    // is nothing to wait for.
    EXPECT_FALSE(env.manager().is_initialized());
    env.manager().start();
    EXPECT_TRUE(env.manager().is_initialized());
    EXPECT_FALSE(env.manager().is_busy());
    EXPECT_FALSE(env.manager().is_library_enabled());
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d initialized"}));
    // Announced once per run.
    env.manager().start();
    EXPECT_EQ(call_log().size(), 1u);
    // The manager was given a pointer to a local object, so it has to be taken back before the
    // object goes out of scope.
    env.manager().unregister_callback_v2(&cb);
}

TEST_F(LibraryManager, FolderListedTwiceGetsOneWatcherWithItsOwnStore) {
    // The first of two equal folders counts, so the watcher is started with flags 2 and the 4 is
    // ignored.
    configure({{folder("a"), 2}, {folder("a"), 4}});
    env.manager().init();
    ASSERT_EQ(watchers.size(), 1u);
    // The watcher gets its root without the closing separator, while the store name below is made
    // from the text that still has it.
    EXPECT_EQ(watchers[0]->root, "file://" + env.profile + "/a");
    EXPECT_EQ(watchers[0]->calls, (std::vector<std::string>{"start 2"}));
    const std::string store = env.library_folder() + "/" + library_content_store_name(folder("a").c_str());
    EXPECT_EQ(watchers[0]->data, store);
    EXPECT_TRUE(std::filesystem::is_directory(store));
    EXPECT_TRUE(env.manager().is_library_enabled());

    // The same folder with and without its separator: two folders, two stores.
    configure({{folder("a"), 0}, {"file://" + env.profile + "/a", 0}});
    // The folder with the separator is already running and keeps its watcher. Only the new
    // spelling gets one, which makes two in all rather than three.
    env.manager().init();
    ASSERT_EQ(watchers.size(), 2u);
    // Both watch the same place on disk, so separate data folders are what keeps them from sharing
    // one store.
    EXPECT_EQ(watchers[1]->root, watchers[0]->root);
    EXPECT_NE(watchers[1]->data, watchers[0]->data);
}

TEST_F(LibraryManager, OptionAndFilterChangesRestartOnlyWhatTheyMust) {
    // Each row changes the options of folder a or the filters of both folders, and lists the calls
    // expected on each watcher.
    struct change_case {
        const char* name;
        uint32_t flags;
        const char* restrict_text;
        std::vector<std::string> calls_a;
        std::vector<std::string> calls_b;
    };
    // Only a change of bit 4 restarts a watcher; bit 2 alone does not. With flags 4 the restart is
    // given 6, that is 4 with bit 2 added, while the folder still stores 4. New filters concern
    // all folders, so both watchers are stopped and then restarted with their own flags.
    const change_case cases[] = {
        {"same", 0, "*", {}, {}},
        {"rescan option only", 2, "*", {}, {}},
        {"monitoring option", 4, "*", {"restart 6"}, {}},
        {"both options", 6, "*", {"restart 6"}, {}},
        {"filters", 0, "*.flac", {"stop", "restart 0"}, {"stop", "restart 0"}},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a manager without running folders. The list is cleared as well, so that
        // indexes 0 and 1 mean this row's watchers.
        env.manager().reset_for_tests();
        watchers.clear();
        configure({{folder("a"), 0}, {folder("b"), 0}});
        env.manager().init();
        ASSERT_EQ(watchers.size(), 2u);
        // Forgets the calls made by the first init(), so that only those caused by the change are
        // compared.
        for (auto& w : watchers)
            w->calls.clear();

        configure({{folder("a"), c.flags}, {folder("b"), 0}}, c.restrict_text);
        env.manager().init();
        // Still two: a change of options or filters reuses the running watchers and makes no new
        // ones.
        ASSERT_EQ(watchers.size(), 2u);
        EXPECT_EQ(watchers[0]->calls, c.calls_a);
        EXPECT_EQ(watchers[1]->calls, c.calls_b);
        // The stored options are updated even where no restart was needed. For the row with flags
        // 2 the watcher hears nothing, yet the folder now holds 2.
        EXPECT_EQ(env.manager().folders.at(folder("a")).flags, c.flags & 6);
    }
    // The entries judge files by their own, updated copies.
    EXPECT_TRUE(entry_of(0).accepts_path("file:///x/a.flac"));
    // Works on the state left by the last row, whose filter is *.flac. The path is below neither
    // folder, so the answer rests on the filters alone.
    EXPECT_FALSE(entry_of(0).accepts_path("file:///x/a.mp3"));
    zcl::stringLite text;
    // The restrict text comes first, then a line break, then the exclude text, here the default
    // that configure() supplies.
    entry_of(1).get_filter_text(text);
    EXPECT_STREQ(text.c_str(), "*.flac\n*.CUE");
}

TEST_F(LibraryManager, WatcherThatCannotBeMadeLeavesTheFolderFailed) {
    // The factory itself throws here. This differs from a watcher that is made but fails to start,
    // which is tried a second time.
    refuse = true;
    refuse_text = "no such device";
    configure({{folder("bad"), 0}});
    env.manager().init();
    EXPECT_TRUE(env.manager().folders.empty());
    EXPECT_TRUE(env.manager().entries.empty());
    EXPECT_EQ(env.manager().failed_folders.at(folder("bad")), "no such device");
    // The text of the exception is kept per folder and shown behind a fixed prefix. A folder the
    // manager does not know reads as waiting, not as an error.
    EXPECT_EQ(env.manager().folder_status(folder("bad")), "Init error: no such device");
    EXPECT_EQ(env.manager().folder_status(folder("unknown")), "Waiting");

    // A later run that makes the watcher clears the failure.
    refuse = false;
    // The configuration has not changed, yet init() tries the failed folder again. A failure does
    // not count as settled.
    env.manager().init();
    EXPECT_EQ(env.manager().folders.size(), 1u);
    EXPECT_TRUE(env.manager().failed_folders.empty());
}

TEST_F(LibraryManager, StoreThatCannotBeOpenedIsTriedOnceWithoutIt) {
    fail_with_data = true;
    configure({{folder("a"), 0}});
    env.manager().init();
    ASSERT_EQ(env.manager().folders.size(), 1u);
    // The first watcher refused its data folder, so a second one was made and started with none.
    // The folder runs and is not listed as failed.
    ASSERT_EQ(watchers.size(), 2u);
    EXPECT_EQ(watchers[1]->data, "");
}

TEST_F(LibraryManager, StatusTextsFollowTheWatchersState) {
    configure({{folder("a"), 0}});
    env.manager().init();
    // The states 0 to 2 are working states and count as busy. A number that has no text of its
    // own, such as 17, reads as an error and does not count as busy.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Initializing..."},
        {1, "Indexing files..."},
        {2, "Reading tags..."},
        {3, "Monitoring"},
        {5, "Idle"},
        {4, "Error!"},
        {17, "Error!"},
    };
    for (const auto& [state, text] : cases) {
        // No report is sent after the change: the manager asks the watcher for its state each time
        // a status is wanted.
        watchers[0]->state = state;
        EXPECT_EQ(env.manager().folder_status(folder("a")), text);
        EXPECT_EQ(env.manager().is_busy(), state <= 2) << state;
    }
}

TEST_F(LibraryManager, AnnouncesOnlyWhenEveryFolderIsReady) {
    dynamic_cb cb("d");
    env.manager().register_callback_v2(&cb);
    configure({{folder("a"), 0}, {folder("b"), 0}});
    env.manager().init();
    // start() finds two folders that have not reported yet and holds the announcement back. It
    // comes with the last on_ready(), without a second start().
    env.manager().start();
    EXPECT_FALSE(env.manager().is_initialized());
    entry_of(0).on_ready();
    EXPECT_FALSE(env.manager().is_initialized());
    entry_of(1).on_ready();
    EXPECT_TRUE(env.manager().is_initialized());
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d initialized"}));
    env.manager().unregister_callback_v2(&cb);
}

// Asks to stop after every item; the manager passes them all anyway.
class stopping_enum final : public library_manager::enum_callback {
public:
    // Returning false would normally ask for an early stop. The test expects all three items even
    // so.
    bool on_item(const metadb_handle_ptr& item) override {
        seen.push_back(item);
        return false;
    }
    std::vector<metadb_handle_ptr> seen;
};

TEST_F(LibraryManager, ReportsChangeMembershipAndReachTheCallbacks) {
    dynamic_cb cb("d");
    env.manager().register_callback_v2(&cb);
    configure({{folder("a"), 0}, {folder("b"), 0}});
    env.manager().init();
    const metadb_handle_ptr h1 = handle("h1"), h2 = handle("h2"), h3 = handle("h3"), h9 = handle("h9");

    // The second report repeats h2, which this folder already has, so only h3 is announced.
    entry_of(0).on_items_added(list({h1, h2}));
    entry_of(0).on_items_added(list({h2, h3}));
    entry_of(1).on_items_added(list({h9}));
    // This entry never reported h9. The removal is announced with both names, yet h9 stays in the
    // library because the other folder still holds it.
    entry_of(0).on_items_removed(list({h3, h9}));
    EXPECT_EQ(call_log(),
              (std::vector<std::string>{"d added h1 h2", "d added h3", "d added h9", "d removed h3 h9"}));
    EXPECT_TRUE(env.manager().is_item_in_library(h1));
    EXPECT_FALSE(env.manager().is_item_in_library(h3));
    EXPECT_TRUE(env.manager().is_item_in_library(h9));

    stopping_enum e;
    env.manager().enum_items(e);
    EXPECT_EQ(e.seen.size(), 3u);
    // Starts with h3, which is no longer in the library. The list must be replaced, not extended:
    // the three items are h1, h2 and h9.
    metadb_handle_list_t all = list({h3});
    env.manager().get_all_items(all);
    EXPECT_EQ(all.get_count(), 3u);
    for (std::size_t i = 0; i < all.get_count(); ++i)
        EXPECT_EQ(all[i], e.seen[i]);

    // Dropping a folder announces the removal of its tracks; its entry then
    // ignores further reports.
    call_log().clear();
    // Taken before the folder is dropped. The reference stays valid afterwards because the watcher
    // in the test's list still holds the entry.
    library_folder_entry& dropped = entry_of(0);
    configure({{folder("b"), 0}});
    env.manager().init();
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d removed h1 h2"}));
    EXPECT_FALSE(env.manager().is_item_in_library(h1));
    dropped.on_items_added(list({h3}));
    EXPECT_EQ(call_log().size(), 1u);

    // Reports that arrive before the services are up are ignored.
    call_log().clear();
    // Folder b is still running, so nothing but this switch can silence its report. It is set back
    // at once because the rest of the test and other code read the same variable.
    services_available = false;
    entry_of(1).on_items_added(list({h1}));
    services_available = true;
    EXPECT_TRUE(call_log().empty());
    env.manager().unregister_callback_v2(&cb);
}

TEST_F(LibraryManager, CallbacksRunInPriorityOrder) {
    // The service without a priority is added before the one with -2.0, and that is also the order
    // in which they are called.
    env.api.add<library_callback>(service_ptr_t<library_callback>(new service_impl_t<plain_service>()));
    env.api.add<library_callback>(service_ptr_t<library_callback>(new service_impl_t<ranked_service>()));
    dynamic_cb d("d");
    configure({{folder("a"), 0}});
    env.manager().init();
    const metadb_handle_ptr h1 = handle("p1");

    env.manager().register_callback_v2(&d);
    entry_of(0).on_items_added(list({h1}));
    // Registration appends, whatever the priorities.
    EXPECT_EQ(call_log(), (std::vector<std::string>{"plain added", "ranked added", "d added p1"}));

    call_log().clear();
    // Setting a priority moves the callback to its place, the higher value first: 1.0 puts d ahead
    // of both services.
    env.manager().set_callback_priority(&d, 1.0);
    entry_of(0).on_items_removed(list({h1}));
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d removed p1", "plain removed", "ranked removed"}));

    call_log().clear();
    // With -1.0 the callback falls between the service that states no priority and the one at
    // -2.0. The line with three names further down shows the full order.
    env.manager().set_callback_priority(&d, -1.0);
    // The plain service is missing from the result because it lacks the second interface, which is
    // where this notification is declared.
    callbacks_library_initialized();
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d initialized", "ranked initialized"}));

    call_log().clear();
    entry_of(0).on_items_added(list({h1}));
    EXPECT_EQ(call_log(), (std::vector<std::string>{"plain added", "d added p1", "ranked added"}));

    call_log().clear();
    env.manager().unregister_callback_v2(&d);
    entry_of(0).on_items_removed(list({h1}));
    EXPECT_EQ(call_log(), (std::vector<std::string>{"plain removed", "ranked removed"}));
}

// Records that say which handle they belong to through their browse slot.
class numbered_records final : public metadb_io_callback_v2_data {
public:
    // Returns an empty record and notes the index. What the test checks is which positions were
    // asked for, not what the records hold.
    metadb_v2_rec_t get(std::size_t index) override {
        asked.push_back(index);
        return {};
    }
    std::vector<std::size_t> asked;
};

TEST_F(LibraryManager, ForwarderPassesOnlyLibraryTracksWithTheirRecords) {
    env.api.add<library_callback>(service_ptr_t<library_callback>(new service_impl_t<plain_service>()));
    env.api.add<library_callback>(service_ptr_t<library_callback>(new service_impl_t<ranked_service>()));
    dynamic_cb d("d");
    env.manager().register_callback_v2(&d);
    configure({{folder("a"), 0}});
    env.manager().init();
    const metadb_handle_ptr in1 = handle("in1"), in2 = handle("in2"), out1 = handle("out1");
    // Makes the two tracks members before the change is sent, then the log is cleared so that only
    // the forwarded calls remain in it.
    entry_of(0).on_items_added(list({in1, in2}));
    call_log().clear();

    service_ptr_t<metadb_io_callback_v2> forwarder;
    service_enum_t<metadb_io_callback> callbacks;
    // The forwarder is found the way the track database would reach it, as a registered service.
    // The first one that also offers the interface with records is taken.
    for (service_ptr_t<metadb_io_callback> cb; callbacks.next(cb);) {
        if (cb->service_query_t(forwarder)) break;
    }
    ASSERT_TRUE(forwarder.is_valid());

    // A change that touches no library track must end here: no callback is run with an empty list.
    numbered_records none;
    forwarder->on_changed_sorted_v2(list({out1}), none, true);
    EXPECT_TRUE(call_log().empty());

    // test_state answers while a change with its flag set is forwarded.
    class state_probe final : public library_callback_dynamic {
    public:
        void on_items_added(const metadb_handle_list_t&) override {}
        void on_items_removed(const metadb_handle_list_t&) override {}
        void on_items_modified(const metadb_handle_list_t&) override {
            // The state has to be read inside the callback, because it is already cleared again
            // when on_changed_sorted_v2 returns.
            seen = library_manager_impl::get_impl().test_state(library_state_modifying);
        }
        bool seen = false;
    } probe;
    // Registered through the first interface, so it is told of the change without records and adds
    // nothing to records.asked.
    env.manager().register_callback(&probe);

    numbered_records records;
    // out1 is dropped and the others keep their order. The callback d then asks for records 0 and
    // 1 of its list, which must be turned into 1 and 2 of the original one. Without that shift in2
    // would get the record of out1.
    forwarder->on_changed_sorted_v2(list({out1, in2, in1}), records, true);
    EXPECT_EQ(call_log(), (std::vector<std::string>{"plain modified", "ranked modified+data",
                                                    "d modified+data in2 in1"}));
    EXPECT_EQ(records.asked, (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(probe.seen);
    EXPECT_FALSE(env.manager().test_state(library_state_modifying));

    // With the last argument false the same notification is made but the state is not set. The
    // probe overwrites seen at each call, so the earlier true cannot linger.
    forwarder->on_changed_sorted_v2(list({in1}), records, false);
    EXPECT_FALSE(probe.seen);
    env.manager().unregister_callback(&probe);
    env.manager().unregister_callback_v2(&d);
}

TEST_F(LibraryManager, AsyncSlotsNotifyLaterThroughTheQueue) {
    std::vector<uint32_t> codes;
    completion_notify::ptr notify =
        tlyn::callback_from_function([&](uint32_t code) { codes.push_back(code); });
    // Even an empty list is answered through the queue. Nothing may be reported before the call
    // returns, so codes stays empty until run_all(), and then holds one code 1 per request.
    env.manager().rescan_async({}, notify);
    env.manager().check_dead_items_async({}, notify);
    EXPECT_TRUE(codes.empty());
    env.queue().run_all();
    EXPECT_EQ(codes, (std::vector<uint32_t>{1, 1}));
}

TEST_F(LibraryManager, QueryAnswersEveryRevision) {
    service_ptr_t<library_manager> manager = library_manager::get();
    ASSERT_EQ(manager.get_ptr(), library_manager_impl::instance());
    // Callers may ask for the manager under any of these identifiers, and each must lead to the
    // same object and not to a wrapper.
    for (const GUID& revision : library_manager_revisions) {
        service_ptr out;
        EXPECT_TRUE(manager->service_query(out, revision));
        EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(manager.get_ptr()));
    }
    // A new, empty pointer, so that nothing from the loop can be mistaken for an answer to an
    // interface the manager does not have.
    service_ptr out;
    EXPECT_FALSE(manager->service_query(out, library_callback::class_guid));
    EXPECT_EQ(manager->release(), 1);
}

using LibraryManagerDeathTest = LibraryManager;

// gtest runs suites whose names end in DeathTest before the others, which is why the fixture has a
// second name.
TEST_F(LibraryManagerDeathTest, MainThreadSlotsEndTheProgramOnAWorker) {
    // This style runs the test program anew for the statement that should die. That matters here
    // because the statement starts a thread, and forking a process with threads is unreliable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Fixes the calling thread as the main one, so that the call made from the new thread is
    // recognised as coming from a worker.
    env.api.pin_main_thread();
    const metadb_handle_ptr h = handle("worker");
    EXPECT_DEATH(std::thread([&] { env.manager().is_item_in_library(h); }).join(),
                 "core_api::ensure_main_thread");
    dynamic_cb d("d");
    // The registration is tried in the child process alone. In this process d was never
    // registered, so there is nothing to take back.
    EXPECT_DEATH(std::thread([&] { env.manager().register_callback_v2(&d); }).join(),
                 "core_api::ensure_main_thread");
}

// ---- Reset ----

class LibraryReset : public LibraryManager {
protected:
    // The member's initialiser has run before this body, so capture already points to the sink.
    // The service list holds the reference that keeps it alive, and the raw pointer is only for
    // reading the lines.
    LibraryReset() { env.api.add<console_sink>(service_ptr_t<console_sink>(capture)); }
    tamberlyne_io::filesystem::ptr local() {
        return tamberlyne_io::filesystem::g_get_interface_checked(env.profile.c_str());
    }
    console_capture* capture = new service_impl_t<console_capture>();
};

TEST_F(LibraryReset, RemovesTheStoresAndInstallsTheDefaults) {
    dynamic_cb d("d");
    env.manager().register_callback_v2(&d);
    configure({{folder("a"), 0}}, "*.flac", "");
    env.manager().init();
    entry_of(0).on_items_added(list({handle("r1")}));
    // Neither this folder nor the file written next belongs to a running watcher. The reset has to
    // remove the whole library folder, not just the stores it knows.
    std::filesystem::create_directories(env.library_folder() + "/0123ABCD/deeper");
    library_test::write_bytes(env.library_folder() + "/folders", "x");
    call_log().clear();

    env.manager().reset(*local(), tamberlyne_io::g_abort_dummy);
    EXPECT_FALSE(std::filesystem::exists(env.library_folder()));
    EXPECT_EQ(library_config_copy(), library_config_defaults());
    EXPECT_TRUE(env.manager().folders.empty());
    // The track leaves the library during the reset, and callbacks hear of it as they do when a
    // folder is dropped from the configuration.
    EXPECT_EQ(call_log(), (std::vector<std::string>{"d removed r1"}));
    EXPECT_TRUE(capture->lines.empty());

    // Nothing to remove is a reset that worked.
    env.manager().reset(*local(), tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(capture->lines.empty());
    env.manager().unregister_callback_v2(&d);
}

class LibraryResetLocked : public LibraryReset {
protected:
    void SetUp() override {
        // Skipping leaves locked empty, and TearDown, which gtest still calls, uses that to know
        // that there is nothing to undo.
        if (geteuid() == 0) GTEST_SKIP() << "root removes what permissions protect: CTest runs this program as the user nobody";
        locked = env.library_folder() + "/ABCDEF01";
        std::filesystem::create_directories(locked);
        // Has to be written before the permissions change. Without write permission on the folder
        // no entry can be added to it, nor can this one be removed.
        library_test::write_bytes(locked + "/content.sqlite", "x");
        ::chmod(locked.c_str(), 0500);
    }
    // Gives the owner write permission back, so that the profile can be deleted when the test is
    // over.
    void TearDown() override {
        if (!locked.empty()) ::chmod(locked.c_str(), 0700);
    }
    std::string locked;
};

TEST_F(LibraryResetLocked, GivingUpSaysSoOnce) {
    // The reset returns normally although the folder is still there. The console line, which names
    // the folder, is how the failure becomes visible.
    env.manager().reset(*local(), tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(capture->lines.size(), 1u);
    EXPECT_NE(capture->lines[0].find(env.library_folder()), std::string::npos) << capture->lines[0];
    EXPECT_NE(capture->lines[0].find("could not remove"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(locked + "/content.sqlite"));
}

TEST_F(LibraryResetLocked, SetAbortTokenEndsTheRetries) {
    tamberlyne_io::abort_callback_impl abort;
    // The token is set before the reset begins. The abort must come out as an exception and not be
    // counted as one more failed attempt, so no line is printed.
    abort.abort();
    EXPECT_THROW(env.manager().reset(*local(), abort), tamberlyne_io::exception_aborted);
    EXPECT_TRUE(capture->lines.empty());
}

// A file system on which nothing can be removed, whoever runs the test.
class refusing_filesystem : public tamberlyne_io::filesystem {
public:
    bool get_canonical_path(const char*, zcl::string_base&) override { return false; }
    bool is_our_path(const char*) override { return true; }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(tamberlyne_io::file_ptr&, const char*, tamberlyne_io::t_open_mode,
              tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    // Counts the attempts before refusing, so a test can tell how often the reset tried.
    void remove(const char*, tamberlyne_io::abort_callback&) override {
        ++removals;
        throw tamberlyne_io::exception_io_denied();
    }
    void move(const char*, const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, tamberlyne_io::t_filestats&, bool&, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void create_directory(const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    // Reports no entries and does not fail, so a reset finds nothing below the library folder and
    // is left with removing the folder itself.
    void list_directory(const char*, tamberlyne_io::directory_callback&,
                        tamberlyne_io::abort_callback&) override {}
    bool supports_content_types() override { return false; }
    int removals = 0;
};

TEST_F(LibraryReset, GivingUpAfterEveryAttemptSaysSoOnce) {
    service_ptr_t<refusing_filesystem> fs = new service_impl_t<refusing_filesystem>();
    env.manager().reset(*fs, tamberlyne_io::g_abort_dummy);
    // The reset stops after 100 refusals instead of retrying for ever. A change to the number of
    // attempts has to be made here too.
    EXPECT_EQ(fs->removals, 100);
    ASSERT_EQ(capture->lines.size(), 1u);
    EXPECT_NE(capture->lines[0].find(env.library_folder()), std::string::npos) << capture->lines[0];
    // The line carries the text of the last error as well as the folder, and there is one line for
    // all the attempts together.
    EXPECT_NE(capture->lines[0].find(tamberlyne_io::exception_io_denied().what()), std::string::npos);
    // The defaults are installed even though the files could not be removed.
    EXPECT_EQ(library_config_copy(), library_config_defaults());
}

TEST_F(LibraryReset, SetAbortTokenEndsARetryingReset) {
    service_ptr_t<refusing_filesystem> fs = new service_impl_t<refusing_filesystem>();
    tamberlyne_io::abort_callback_impl abort;
    abort.abort();
    // Each removal is refused here, so only the token can end the reset with this exception.
    // Nothing is printed, because an abort is not a failure to report.
    EXPECT_THROW(env.manager().reset(*fs, abort), tamberlyne_io::exception_aborted);
    EXPECT_TRUE(capture->lines.empty());
}

// ---- library_handles_by_hash ----

constexpr GUID index_id = {0x5A5A5A5A, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

class LibraryHandlesByHash : public ::testing::Test {
protected:
    // Built with the fixture, before the test body creates its library_env, and destroyed after
    // it, so the track store outlasts the manager that uses it.
    metadb_test::temp_store store;
};

TEST_F(LibraryHandlesByHash, KeepsOnlyTheLibrarysHandles) {
    library_env env;
    std::vector<service_ptr_t<scripted_watcher>> watchers;
    // This fixture does not derive from LibraryManager, so it installs a factory of its own that
    // collects the watchers in a local list.
    set_library_watcher_factory([&](const service_ptr_t<library_folder_client>& client) {
        service_ptr_t<scripted_watcher> w = new service_impl_t<scripted_watcher>();
        w->client = client;
        watchers.push_back(w);
        return service_ptr_t<media_folder_watcher>(w.get_ptr());
    });
    t_ML_config config;
    config.folders = {{"file://" + env.profile + "/m/", 0}};
    library_config_install(config);
    env.manager().init();

    const metadb_handle_ptr a = handle("hash-a"), b = handle("hash-b"), c = handle("hash-c");
    // The three titles have four letters each, so all of them fall under hash 4 and the index
    // alone cannot tell them apart.
    metadb2::update(list({a, b, c}), {titled("four"), titled("same"), titled("abcd")});
    auto& indexes = metadb2::metadb_index_manager_impl::instance();
    indexes.add(new service_impl_t<title_length_client>(), index_id, 0);
    // Confirms that the index holds all three before the library is involved. Otherwise a missing
    // handle below could come from the index and not from the membership check.
    ASSERT_EQ(indexes.handles_by_hash(index_id, 4).get_count(), 3u);

    // Reports a and c and leaves b out, so b is known to the track database but is not a library
    // item.
    static_cast<library_folder_entry*>(watchers.at(0)->client.get_ptr())->on_items_added(list({a, c}));
    // Begins with the one handle that must not be returned, which shows that the call replaces the
    // list.
    metadb_handle_list_t out = list({b});
    indexes.library_handles_by_hash(index_id, 4, out);
    ASSERT_EQ(out.get_count(), 2u);
    // The order within one hash is not promised, so both are accepted.
    EXPECT_TRUE((out[0] == a && out[1] == c) || (out[0] == c && out[1] == a));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Membership may be asked on the main thread alone, and the lookup by hash takes over that
    // rule.
    env.api.pin_main_thread();
    EXPECT_DEATH(std::thread([&] { indexes.library_handles_by_hash(index_id, 4, out); }).join(),
                 "core_api::ensure_main_thread");
}

} // namespace
