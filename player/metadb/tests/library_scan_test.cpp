// The content store of a watched folder, the folder scan with its change
// queue, file indexing through test decoders, and the library error log:
// real folders made at test time (sox for audio, zip for archives), the
// stores read back with the sqlite3 program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared/panic_handler.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "foundation/kv/timer_thread.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/utf8.h"
#include "player/metadb/library/content_store.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/archive/zip_archive.h"
#include "sdk/input/input.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/net/location_key.h"
#include <mutex>
#include <sstream>

using namespace tlyn_library;
using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;

namespace {

// The test manager reports these ids through out_guid, and the tests meet them again as text: this
// one reads back as 11111111-2222-3333-4444-555555555555. Its first byte 0x11 is below the 0xA1 of
// the other, so the stored decoder list names it first, whatever order the settings gave.
constexpr GUID flac_decoder = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GUID tst_decoder = {0xA1111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x66}};

// The length is checked first because text.size() - n is unsigned: for "a" and ".tst" it would
// wrap around instead of going below zero. The comparison is case-sensitive, so "X.FLAC" does not
// match ".flac".
bool ends_with(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string log_file(const std::string& profile) {
    return profile + "/library-error-log.txt";
}

// Set by the fixture: where the "slow" decoder looks for its log entry, and
// the clock of the timers that notice slow files.
std::string g_profile;
// Counts calls of test_input_manager::open, including those that end in an exception. Nothing
// resets it between tests, so a test saves the value and compares against that. It is atomic
// because decoders may run on several threads.
std::atomic<int> g_opens{0};
// Read by the fixture's timers as their current time. The value carries over from one test to the
// next, so only differences mean anything.
std::atomic<uint64_t> g_timer_ms{0};
// Points at the timers member of the running fixture, from its constructor to its destructor. The
// ".slow" branch uses it without a null check and therefore needs a live fixture.
KV::timerService* g_timers = nullptr;
// The ".par" decoder's record: the threads it ran on, and a clock it moves
// by 100 ms for every file.
std::mutex g_par_lock;
// Touched only with g_par_lock held, both by the decoder that inserts and by the test that reads
// the size.
std::set<std::thread::id> g_par_threads;
std::atomic<uint64_t> g_par_clock{0};

// The reader that test_input_manager::open returns. It holds no open file: subsong numbers and
// file stats are settled when it is made, so every later answer comes from memory.
class test_reader : public input_info_reader {
public:
    test_reader(std::string path, std::vector<uint32_t> subsongs)
        : m_path(std::move(path)), m_subsongs(subsongs) {}
    uint32_t get_subsong_count() override { return static_cast<uint32_t>(m_subsongs.size()); }
    // index is a position and the result is the subsong number there; for a ".tst" file the two
    // may differ. at() throws std::out_of_range for a position past the end.
    uint32_t get_subsong(uint32_t index) override { return m_subsongs.at(index); }
    // The title is the subsong number itself, so a test can tell from the track database which
    // subsong an info came from: subsong 2 gets the title "2".
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        info.replace_meta_field("title", std::to_string(subsong).c_str());
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return m_stats; }
    // Public because open() fills it in after construction, from the size and time of the file it
    // was handed.
    tamberlyne_io::t_filestats m_stats;

private:
    std::string m_path;
    std::vector<uint32_t> m_subsongs;
};

// Decoders by extension: ".flac" with the FLAC signature (one track), ".tst"
// with one line per subsong, ".bad" corrupt, ".slow" lets ten seconds pass on
// the timers' clock and waits until it has been logged as taking too long,
// ".panic" runs the crash handler's panic handlers
// as a crash inside the decoder would; anything else is not accepted.
class test_input_manager : public input_manager {
public:
    // The extension picks a branch, which either throws or leaves a list of subsongs; the reader
    // is then built in one place at the end. The choice of exception matters to the scan: an
    // unsupported format leaves a file quietly without tracks, while exception_io_data puts it in
    // the error log. An accepted file needs a non-null hint, since its stats are read from it.
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID* out_guid) override {
        ++g_opens;
        // Only info readers are offered. The count above has already been raised, so a refused
        // request for another class still shows in g_opens.
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        const std::string p(path);
        std::string head(4, '\0');
        std::vector<uint32_t> subsongs;
        GUID guid = flac_decoder;
        if (ends_with(p, ".flac")) {
            hint->read(head.data(), 4, abort);
            if (head != "fLaC") throw tamberlyne_io::exception_io_data();
            subsongs = {0};
        } else if (ends_with(p, ".tst")) {
            std::string text(static_cast<std::size_t>(hint->get_size(abort)), '\0');
            hint->read(text.data(), text.size(), abort);
            std::istringstream lines(text);
            // Takes the number at the start of a line and drops the rest: "0 a\n1 b\n2 c\n" gives
            // subsongs 0, 1 and 2. Reading stops at the end of the text or at the first line that
            // does not begin with a number, and an empty file gives no subsongs.
            for (uint32_t n; lines >> n;) {
                subsongs.push_back(n);
                std::string rest;
                std::getline(lines, rest);
            }
            guid = tst_decoder;
        } else if (ends_with(p, ".bad")) {
            throw tamberlyne_io::exception_io_data("Damaged frame");
        } else if (ends_with(p, ".panic")) {
            // The handlers run but the process lives on, so the decode then ends normally with one
            // track. That lets one test look at the log both during and after the decode.
            uRunPanicHandlers();
            subsongs = {0};
        } else if (ends_with(p, ".par")) {
            {
                // The lock covers the insert alone. With the sleep inside it, the decoders would
                // wait for one another and the files would no longer overlap.
                std::lock_guard<std::mutex> hold(g_par_lock);
                g_par_threads.insert(std::this_thread::get_id());
            }
            // A short real pause, so that one thread cannot finish the whole queue before others
            // have started.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            g_par_clock += 100;
            subsongs = {0};
        } else if (ends_with(p, ".slow")) {
            // The clock must move before the wake: the timers then read a time ten seconds later
            // and find this file overdue while its decode is still running.
            g_timer_ms += 10000;
            g_timers->wake();
            // Waits at most 2000 times 5 ms, about ten seconds of real time. If the entry never
            // appears the decode still finishes, and the test fails on the log's text rather than
            // hanging.
            for (int i = 0; i < 2000; ++i) {
                if (library_test::read_bytes(log_file(g_profile)).find("too long") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            subsongs = {0};
        } else {
            throw tamberlyne_io::exception_io_unsupported_format();
        }
        service_ptr_t<test_reader> reader = new service_impl_t<test_reader>(p, subsongs);
        reader->m_stats = {hint->get_size(abort), hint->get_timestamp(abort)};
        // Callers may pass null when they do not care which decoder answered.
        if (out_guid) *out_guid = guid;
        return reader;
    }
};

// The "zip" archive service as the standard components register it.
class zip_service : public tamberlyne_io::zip_archive {
public:
    bool is_our_archive(const char* path) override {
        return zcl::stricmp_ascii_equal(tamberlyne_io::filesystem::g_get_extension(path).c_str(), "zip");
    }
};

// Its callbacks do nothing, so the tests look at the tree's own added and removed sets. The filter
// text ends in a line feed, which matters when settings are compared; see the test of filter and
// root changes.
class accept_all_client : public library_folder_client {
public:
    bool accepts_path(const char*) override { return true; }
    void on_items_added(const metadb_handle_list_t&) override {}
    void on_items_removed(const metadb_handle_list_t&) override {}
    void on_all_items_removed() override {}
    void on_ready() override {}
    void get_filter_text(zcl::string_base& out) override { out.set_bounded("*\n"); }
};

using library_test::console_capture;

int run(const std::string& command) {
    return library_test::run_command(command);
}

std::set<std::string> paths_of(const handle_set& handles) {
    std::set<std::string> out;
    for (const auto& h : handles)
        out.insert(make_location_key(h->get_location()));
    return out;
}

// Gives a test its own profile with a music folder and a store folder, plus a tree that is built
// but not opened. The test calls open() itself, so it can first lay out files or put an older
// store in place.
class LibraryScan : public ::testing::Test {
protected:
    LibraryScan() {
        g_profile = env.profile;
        // Cleared before the add, so that the test manager is the one input manager left to be
        // found.
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<test_input_manager>()));
        env.api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        env.api.add<tamberlyne_io::filesystem>(
            service_ptr_t<tamberlyne_io::filesystem>(new service_impl_t<zip_service>()));
        library_error_log_reset_for_tests();
        g_timers = &timers;
        // Hands out a pointer to a member of this fixture; the destructor has to take it back
        // before that member dies.
        set_slow_file_timers_for_tests(&timers);
        music = env.profile + "/Music";
        data = env.profile + "/store";
        std::filesystem::create_directories(music);
        std::filesystem::create_directories(data);
        // The tree reads its time through this lambda, from clock_ms. A test makes time pass by
        // adding to that field, without sleeping.
        tree = std::make_unique<CFSTree>(
            service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()),
            [this] { return clock_ms; });
    }
    ~LibraryScan() override {
        // The tree goes first, while the timers and the environment it may still use exist. The
        // two global pointers are cleared next, because the members they refer to are destroyed as
        // soon as this body ends.
        tree.reset();
        set_slow_file_timers_for_tests(nullptr);
        g_timers = nullptr;
    }

    void open() { tree->Open(root(), data); }
    std::string root() const { return "file://" + music; }
    std::string url(const std::string& relative) const { return root() + "/" + relative; }
    std::string store_file() const { return data + "/content.sqlite"; }
    // Runs a separate program on the store file, so it sees committed data and nothing of a
    // transaction still open in the tree. Rows come back one per line with columns split by "|",
    // and a NULL prints as nothing.
    std::string sql(const std::string& statement) {
        return metadb_test::sqlite3_run(store_file(), statement);
    }
    // Creates missing parent folders, then a mono tone of 0.05 seconds. An ASSERT inside a helper
    // leaves the helper only: if sox fails, the test is marked as failed but its body carries on.
    void make_flac(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(music + "/" + relative).parent_path());
        ASSERT_EQ(run("sox -n -r 8000 -c 1 '" + music + "/" + relative + "' synth 0.05 sine 440 2>/dev/null"),
                  0);
    }
    // One full rescan and one run of the queue, as the watcher does them.
    void scan() {
        // The rescan fills the queue and ProcessQueue works it off, so the order matters. Finish
        // is called before returning, and the tests then read the results from the store file.
        tree->rescan();
        TreeOpState op(*tree);
        tree->ProcessQueue(op);
        op.Finish();
    }
    // Works on what is already queued without looking at the folder again. Retry tests need this,
    // since they must see the queue's own timing and not a fresh rescan.
    void run_queue() {
        TreeOpState op(*tree);
        tree->ProcessQueue(op);
        op.Finish();
    }

    // The store first: it installs the core that the library environment then
    // stands in for.
    metadb_test::temp_store db;
    library_test::library_env env;
    service_ptr_t<console_capture> console = new service_impl_t<console_capture>();
    std::string music, data;
    // Stands still unless a test changes it, which makes retry delays exact to the millisecond.
    uint64_t clock_ms = 1000;
    // Time passes on the slow-file timers only when a test decoder says so.
    KV::timerService timers{[] { return g_timer_ms.load(); }};
    std::unique_ptr<CFSTree> tree;
};

// One file comes from another encoder and carries a tag, and one lies in a subfolder, so the test
// covers names, handlers and folder rows together. Folder rows show attribs 16 and file rows 0.
TEST_F(LibraryScan, FolderOfFlacFilesFillsBothStores) {
    make_flac("a.flac");
    ASSERT_EQ(run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.05 -metadata title=B '" + music +
                  "/b.flac'"),
              0);
    make_flac("sub/c.flac");
    open();
    scan();
    EXPECT_EQ(sql("SELECT name, attribs FROM files ORDER BY name;"),
              "a.flac|0\nb.flac|0\nc.flac|0\nsub|16\n");
    EXPECT_EQ(sql("SELECT name || ' ' || handler FROM media ORDER BY name;"),
              "0+" + url("a.flac") + " 11111111-2222-3333-4444-555555555555\n" + "0+" + url("b.flac") +
                  " 11111111-2222-3333-4444-555555555555\n" + "0+" + url("sub/c.flac") +
                  " 11111111-2222-3333-4444-555555555555\n");
    // Four rows but three times: the row of "sub" keeps a NULL timestamp, because a time records
    // that a file has been read.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE timestamp > 0;"), "3\n");
    EXPECT_EQ(paths_of(tree->added),
              (std::set<std::string>{"0+" + url("a.flac"), "0+" + url("b.flac"), "0+" + url("sub/c.flac")}));
    EXPECT_TRUE(tree->queue.empty());
    EXPECT_EQ(sql("SELECT value FROM config WHERE key = 'clean';"), "0\n");
}

TEST_F(LibraryScan, FilesAreReadOnSeveralThreadsAndDeliveredInBatches) {
    // The general timers: files are then read side by side.
    set_slow_file_timers_for_tests(nullptr);
    constexpr int count = 240;
    for (int d = 0; d < 6; ++d)
        std::filesystem::create_directories(music + "/d" + std::to_string(d));
    for (int i = 0; i < count; ++i)
        library_test::write_bytes(music + "/d" + std::to_string(i % 6) + "/f" + std::to_string(i) + ".par", "x");
    // This file gets a row and a time like the others but no track. Hence the expected 240 rows in
    // media against 241 timed rows in files.
    library_test::write_bytes(music + "/d0/broken.bad", "x");
    std::vector<std::size_t> batches;
    // A second tree on the ".par" clock. The fixture's own tree is never opened in this test, so
    // the two do not share the store.
    CFSTree par(service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()),
                [] { return g_par_clock.load(); });
    // Clearing added after noting its size means a track is counted in one batch. The sizes must
    // then add up to 240: a lost track makes the sum smaller, a repeated one larger.
    par.on_changes = [&] {
        batches.push_back(par.added.size());
        par.added.clear();
    };
    par.Open(root(), data);
    par.rescan();
    {
        TreeOpState op(par);
        par.ProcessQueue(op);
        op.Finish();
    }
    EXPECT_TRUE(par.queue.empty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), std::to_string(count) + "\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE timestamp > 0;"), std::to_string(count + 1) + "\n");
    // 24 s on the tree's clock: tracks reach the library before the end, each once.
    EXPECT_GE(batches.size(), 2u);
    std::size_t delivered = 0;
    for (std::size_t b : batches)
        delivered += b;
    EXPECT_EQ(delivered, std::size_t(count));
    {
        std::lock_guard<std::mutex> hold(g_par_lock);
        EXPECT_GT(g_par_threads.size(), 1u);
    }
    // The damaged file is logged once, as when read alone.
    const std::string log = library_test::read_bytes(log_file(env.profile));
    EXPECT_NE(log.find(url("d0/broken.bad") + "\tDamaged frame"), std::string::npos) << log;
}

TEST_F(LibraryScan, UnchangedTimeIsNotReadAgainEvenWhenSizeChanged) {
    make_flac("a.flac");
    ASSERT_EQ(run("touch -d '2020-01-02 03:04:05' '" + music + "/a.flac'"), 0);
    open();
    scan();
    // The counter runs on through all tests, so the value after the first scan is the baseline.
    const int opens = g_opens;
    std::ofstream(music + "/a.flac", std::ios::app) << "more bytes";
    // Appending moved the modification time, so it is put back afterwards. Size and permissions
    // now differ from the first scan while the time is the same, and the next scan must not open
    // the file. The later plain touch changes the time alone and must cause exactly one open.
    ASSERT_EQ(
        run("chmod a-w '" + music + "/a.flac' && touch -d '2020-01-02 03:04:05' '" + music + "/a.flac'"), 0);
    tree->added.clear();
    scan();
    EXPECT_EQ(g_opens, opens);
    EXPECT_TRUE(tree->added.empty());
    ASSERT_EQ(run("touch '" + music + "/a.flac'"), 0);
    scan();
    EXPECT_EQ(g_opens, opens + 1);
}

TEST_F(LibraryScan, FileReplacedByFolderLosesItsTracksAndTheFolderIsScanned) {
    make_flac("x.flac");
    open();
    scan();
    // Emptying the set acts as delivery to the library. Without it the old track would still count
    // as undelivered, and its removal would also have to take it out of added.
    tree->added.clear();
    std::filesystem::remove(music + "/x.flac");
    // The same name now belongs to a folder. The expected rows show it changing from attribs 0 to
    // 16, with the new file below it.
    make_flac("x.flac/inner.flac");
    scan();
    EXPECT_EQ(paths_of(tree->removed), std::set<std::string>{"0+" + url("x.flac")});
    EXPECT_EQ(paths_of(tree->added), std::set<std::string>{"0+" + url("x.flac/inner.flac")});
    EXPECT_EQ(sql("SELECT name, attribs FROM files ORDER BY name;"), "inner.flac|0\nx.flac|16\n");
}

// Covers three kinds of skipped folder, a dot file in the root, and one ordinary folder as the
// control: "ok/t.flac" must be the single track at the end.
TEST_F(LibraryScan, NeverIndexedAndHiddenFoldersListAsEmpty) {
    for (const char* folder : {".git", "$RECYCLE.BIN", ".hidden", "ok"})
        make_flac(std::string(folder) + "/t.flac");
    make_flac(".dotfile.flac");
    open();
    {
        // Rows stored earlier below the skipped folders go at the next scan.
        TreeOpState op(*tree);
        // Puts a row below ".git" by hand, which a scan would not do. The following scan sees that
        // folder as empty and so deletes the row like that of a vanished file.
        op.AddItem(".git/old.flac", 0);
        op.Finish();
    }
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE name = 'old.flac';"), "1\n");
    scan();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE name = 'old.flac';"), "0\n");
    EXPECT_EQ(sql("SELECT name FROM media;"), "0+" + url("ok/t.flac") + "\n");
}

TEST_F(LibraryScan, LinkToAFolderIsNotFollowed) {
    make_flac("a/t.flac");
    // The link points at its own parent, so following it would lead through a/loop/loop and on
    // without end. A link to a file is different: link.flac is indexed under its own name, beside
    // its target.
    std::filesystem::create_directory_symlink(music + "/a", music + "/a/loop");
    std::filesystem::create_symlink(music + "/a/t.flac", music + "/link.flac");
    open();
    scan();
    EXPECT_EQ(sql("SELECT name FROM media ORDER BY name;"),
              "0+" + url("a/t.flac") + "\n0+" + url("link.flac") + "\n");
}

TEST_F(LibraryScan, QueuedFileWhoseParentRowIsGoneIsDropped) {
    open();
    // Queues a path whose folder "gone" has no row. The entry must leave the queue without being
    // retried, and no row may be created for the file or its folder.
    tree->QueueItem("gone/x.flac", true);
    run_queue();
    EXPECT_TRUE(tree->queue.empty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files;"), "0\n");
}

// All three tracks are still waiting in added when the folder disappears. The two below "d", at
// different depths, must move to removed, so that the library is not told to add tracks that no
// longer exist.
TEST_F(LibraryScan, RemovingAFolderMovesUndeliveredTracksToRemoved) {
    make_flac("d/1.flac");
    make_flac("d/e/2.flac");
    make_flac("keep.flac");
    open();
    scan();
    ASSERT_EQ(tree->added.size(), 3u);
    std::filesystem::remove_all(music + "/d");
    scan();
    EXPECT_EQ(paths_of(tree->added), std::set<std::string>{"0+" + url("keep.flac")});
    EXPECT_EQ(paths_of(tree->removed),
              (std::set<std::string>{"0+" + url("d/1.flac"), "0+" + url("d/e/2.flac")}));
    EXPECT_EQ(sql("SELECT name FROM files;"), "keep.flac\n");
}

TEST_F(LibraryScan, BusyFileBacksOffAndIsNotLogged) {
    make_flac("busy.flac");
    open();
    // flock belongs to an open file description, so this lock also conflicts with a second open in
    // the same process. It lasts until the descriptor is closed near the end of the test.
    const int fd = ::open((music + "/busy.flac").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    scan();
    std::vector<uint64_t> delays;
    for (int i = 0; i < 4; ++i) {
        delays.push_back(tree->queue.at("busy.flac").delay);
        // Stops one millisecond short of the due time. An unchanged delay proves that the file was
        // not tried; the last millisecond then makes it due, the lock makes it fail, and the delay
        // grows.
        clock_ms += delays.back() - 1;
        run_queue();
        EXPECT_EQ(tree->queue.at("busy.flac").delay, delays.back()) << "retried before its time";
        clock_ms += 1;
        run_queue();
    }
    // Each delay is the last one times one and a half, rounded down: 250 gives 375, 375 gives 562
    // from 562.5, and 562 gives 843.
    EXPECT_EQ(delays, (std::vector<uint64_t>{250, 375, 562, 843}));
    // From 1264 ms the delay reaches its ceiling in about sixteen more failures, so forty rounds
    // also show that it stays at 666000 from then on.
    for (int i = 0; i < 40; ++i) {
        clock_ms += tree->queue.at("busy.flac").delay;
        run_queue();
    }
    EXPECT_EQ(tree->queue.at("busy.flac").delay, 666000u);
    EXPECT_FALSE(std::filesystem::exists(log_file(env.profile)));
    ::close(fd);
    // The lock is gone, but the file is still not due until the full delay has passed. A single
    // queue run after that must index it.
    clock_ms += 666000;
    run_queue();
    EXPECT_TRUE(tree->queue.empty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "1\n");
}

// ---- Indexing ----------------------------------------------------------------

TEST_F(LibraryScan, FileOfThreeSubsongsGivesThreeTracksWithOneHandler) {
    // The digits become the subsongs and the letters are ignored. The result is three rows that
    // share a path and a handler and differ in the number before the plus sign.
    library_test::write_bytes(music + "/set.tst", "0 a\n1 b\n2 c\n");
    open();
    scan();
    const std::string p = url("set.tst");
    EXPECT_EQ(sql("SELECT name, handler FROM media ORDER BY name;"),
              "0+" + p + "|A1111111-2222-3333-4444-555555555566\n1+" + p +
                  "|A1111111-2222-3333-4444-555555555566\n2+" + p +
                  "|A1111111-2222-3333-4444-555555555566\n");
    // The hints reached the track database.
    file_info_impl info;
    ASSERT_TRUE(metadb::get()->handle_create(p.c_str(), 2)->get_info(info));
    EXPECT_STREQ(info.meta_value_by_name("title"), "2");
}

// Being refused by the decoders is an outcome, not an error, so nothing is logged. The stored time
// keeps later scans from opening the file again; the test of decoder changes shows what clears it.
TEST_F(LibraryScan, FileNoDecoderAcceptsKeepsItsRowAndTimeWithoutTracks) {
    library_test::write_bytes(music + "/notes.txt", "hello");
    open();
    scan();
    EXPECT_EQ(sql("SELECT name, timestamp > 0 FROM files;"), "notes.txt|1\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "0\n");
    EXPECT_FALSE(std::filesystem::exists(log_file(env.profile)));
}

TEST_F(LibraryScan, ZipYieldsItsAudioMembersButNotThoseOfAnInnerZip) {
    // The working folder lies outside Music, so the loose song.flac and deep.tst are not picked up
    // by the scan themselves.
    const std::string work = env.profile + "/zipwork";
    std::filesystem::create_directories(work);
    // deep.tst holds a line the ".tst" decoder would accept. If the inner archive were opened, an
    // extra track would show up; readme.txt is there as a member no decoder takes.
    ASSERT_EQ(run("cd '" + work + "' && sox -n -r 8000 -c 1 song.flac synth 0.05 sine 440 2>/dev/null && " +
                  "printf '0 x\\n' > deep.tst && zip -q inner.zip deep.tst && echo readme > readme.txt && " +
                  "zip -q '" + music + "/pack.zip' song.flac readme.txt inner.zip"),
              0);
    open();
    scan();
    const std::string names = sql("SELECT name FROM media;");
    // An archive member is named by the archive type, the length of the archive's path, that path,
    // and the member's name. The length tells where the path stops, whatever characters it
    // contains.
    EXPECT_EQ(names, "0+unpack://zip|" + std::to_string(url("pack.zip").size()) + "|" + url("pack.zip") +
                         "|song.flac\n")
        << names;
}

TEST_F(LibraryScan, CorruptFileIsLoggedOnceWithoutTracks) {
    library_test::write_bytes(music + "/broken.bad", "x");
    // Begins with "not " instead of "fLaC", so the decoder throws without a message of its own.
    // That is why the check below looks for the path and a tab but not for a reason.
    library_test::write_bytes(music + "/fake.flac", "not flac");
    open();
    scan();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "0\n");
    const std::string log = library_test::read_bytes(log_file(env.profile));
    EXPECT_NE(log.find(url("broken.bad") + "\tDamaged frame\t"), std::string::npos) << log;
    EXPECT_NE(log.find(url("fake.flac") + "\t"), std::string::npos) << log;
    // Read again (invalidated), the same failure is not written twice.
    sql("UPDATE files SET timestamp = NULL;");
    scan();
    EXPECT_EQ(library_test::read_bytes(log_file(env.profile)), log);
}

TEST_F(LibraryScan, ReindexingAnUnchangedFileDeliversNothing) {
    make_flac("a.flac");
    open();
    scan();
    tree->added.clear();
    // A NULL time makes the next scan read the file again. The tracks found equal those already
    // stored, so neither set may change.
    sql("UPDATE files SET timestamp = NULL;");
    scan();
    EXPECT_TRUE(tree->added.empty());
    EXPECT_TRUE(tree->removed.empty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "1\n");
}

TEST_F(LibraryScan, SlowDecoderIsLoggedWhileTheScanGoesOn) {
    library_test::write_bytes(music + "/x.slow", "x");
    make_flac("y.flac");
    open();
    scan();
    const std::string log = library_test::read_bytes(log_file(env.profile));
    EXPECT_NE(log.find(url("x.slow") + "\tProcessing this file takes too long\t"), std::string::npos) << log;
    // The other file's timer never saw its clock move.
    EXPECT_EQ(log.find("y.flac"), std::string::npos) << log;
    // Being reported as slow does not cancel the decode: x.slow still yields its track once the
    // decoder returns.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "2\n");
}

TEST_F(LibraryScan, CrashDuringADecodeIsLoggedForThatFileOnly) {
    library_test::write_bytes(music + "/x.panic", "x");
    make_flac("y.flac");
    open();
    scan();
    const std::string log = library_test::read_bytes(log_file(env.profile));
    EXPECT_NE(log.find(url("x.panic") + "\tThe application closed abnormally while processing this file\t"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("y.flac"), std::string::npos) << log;
    // Once the decode is over its handler is gone.
    uRunPanicHandlers();
    EXPECT_EQ(library_test::read_bytes(log_file(env.profile)), log);
}

// ---- Damaged rows --------------------------------------------------------------

TEST_F(LibraryScan, DamagedRowsAreSkippedAndNeverLeadOutside) {
    make_flac("a/t.flac");
    std::filesystem::create_directories(env.profile + "/outside");
    // Carries the signature the test decoder checks for, so it could be indexed if a damaged row
    // led the scan out of the music folder.
    library_test::write_bytes(env.profile + "/outside/keep.flac", "fLaC");
    open();
    scan();
    // Written straight into the file, past the store's own code, to get rows a scan would not
    // make: names that climb out of the folder, a folder that is its own parent and so cannot be
    // reached from the root with id 0, and a track name without a subsong number.
    sql("INSERT INTO files (id, parentId, name, attribs) VALUES (100, 0, '..', 16);"
        "INSERT INTO files (id, parentId, name, attribs) VALUES (101, 0, '../outside', 16);"
        "INSERT INTO files (id, parentId, name, attribs) VALUES (102, 102, 'self', 16);"
        "INSERT INTO media (name, fileId) VALUES ('x+/broken', 1);");
    // Drops what the first scan printed, so that the count of "skipping" lines below belongs to
    // the second one.
    console->lines.clear();
    tree->added.clear();
    std::filesystem::remove_all(music + "/a");
    scan();
    EXPECT_TRUE(std::filesystem::exists(env.profile + "/outside/keep.flac"));
    EXPECT_EQ(paths_of(tree->removed), std::set<std::string>{"0+" + url("a/t.flac")});
    int skipped = 0;
    for (const std::string& line : console->lines)
        skipped += line.find("skipping") != std::string::npos;
    EXPECT_EQ(skipped, 3);
    // The real track went with its folder, and the damaged media row must not be announced as a
    // track either.
    EXPECT_EQ(tree->AnnounceStoredTracks().get_count(), 0u);
}

// ---- The store ---------------------------------------------------------------

TEST_F(LibraryScan, NewStoreHasTheSchemaAndFirstCheckStoresTheSettings) {
    open();
    EXPECT_EQ(sql("SELECT key, value FROM config ORDER BY key;"), "clean|0\nrev|2\n");
    EXPECT_EQ(sql("SELECT name FROM sqlite_master ORDER BY name;"),
              "config\nfiles\nfiles_name2\nfiles_parentId\nmedia\nmedia_fileID\nsqlite_autoindex_config_1\n"
              "sqlite_autoindex_media_1\n");
    content_store_settings settings;
    settings.decoders = {tst_decoder, flac_decoder};
    settings.filter_text = "*\n";
    settings.root_path = root();
    // Returns true when the settings differ from those stored, and stores them; the repeat of the
    // same call below returns false. The decoders are passed in the opposite order to show that
    // the stored list is sorted. The blank line in the expected text comes from the filter's own
    // line feed.
    EXPECT_TRUE(tree->store.check_settings(settings));
    EXPECT_EQ(sql("SELECT key, value FROM config ORDER BY key;"),
              "clean|0\ndecoders2|11111111-2222-3333-4444-555555555555,A1111111-2222-3333-4444-555555555566\n"
              "filters|*\n\nrev|2\nrootPath|" +
                  root() + "\n");
    EXPECT_FALSE(tree->store.check_settings(settings));
}

TEST_F(LibraryScan, OlderRevisionsAreUpgradedAndNewerOnesReplaced) {
    struct row {
        const char* rev;
        const char* clean;
        const char* clean_after;
    };
    // Both revisions end at 2, but they treat the clean flag differently: from revision 1 it stays
    // 0, and from revision 0 it becomes 1.
    for (const row& r : {row{"1", "0", "0"}, row{"0", "0", "1"}}) {
        SCOPED_TRACE(r.rev);
        std::filesystem::remove(store_file());
        // Builds the old tables by hand, on a removed file so that nothing is left of the previous
        // round. The media table has no handler column here; the upgrade has to add it.
        sql(std::string(
                "CREATE TABLE config (key TEXT UNIQUE PRIMARY KEY, value TEXT);"
                "CREATE TABLE media (name TEXT UNIQUE PRIMARY KEY, fileId INTEGER);"
                "CREATE TABLE files (id INTEGER PRIMARY KEY, parentId INTEGER, name TEXT, attribs INTEGER, "
                "timestamp INTEGER);"
                "INSERT INTO config VALUES ('rev', '") +
            r.rev + "'), ('clean', '" + r.clean + "');");
        content_store store;
        store.open(data, false);
        store.close();
        EXPECT_EQ(sql("SELECT value FROM config WHERE key = 'rev';"), "2\n");
        EXPECT_EQ(sql("SELECT value FROM config WHERE key = 'clean';"), std::string(r.clean_after) + "\n");
        EXPECT_NE(sql("PRAGMA table_info(media);").find("handler"), std::string::npos);
    }
    // Reuses the store left by the last round and marks it as newer than this code knows. Opening
    // must fail without changing it, with an error that asks for recovery.
    sql("UPDATE config SET value = '3' WHERE key = 'rev';");
    content_store store;
    try {
        store.open(data, false);
        FAIL() << "opened a newer store";
    } catch (const sqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("Unsupported revision"), std::string::npos) << e.what();
        EXPECT_TRUE(store_error_needs_recovery(e));
    }
    // Recovery sets the unreadable store aside under the name ".bad" and starts a new one at
    // revision 2, so the old data is not deleted.
    store.recover(data);
    EXPECT_TRUE(std::filesystem::exists(store_file() + ".bad"));
    EXPECT_EQ(sql("SELECT value FROM config WHERE key = 'rev';"), "2\n");
}

TEST(LibraryTrackNames, ParseSubsongAndPath) {
    struct row {
        const char* name;
        int outcome; // 0 parsed, 1 invalid, 2 overflow
        uint32_t subsong;
        const char* path;
    };
    // The first plus sign ends the number, so "0+/a+b.flac" keeps the second one in its path.
    // 4294967295 is the largest 32-bit subsong; one more is an overflow, which is told apart from
    // a name with no number at all.
    const row rows[] = {
        {"0+/a+b.flac", 0, 0, "/a+b.flac"},
        {"4294967295+/a", 0, 4294967295u, "/a"},
        {"/a.flac", 1, 0, ""},
        {"x+/a.flac", 1, 0, ""},
        {"4294967296+/a", 2, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            const location_key_view key(r.name);
            // Reached only if parsing did not throw, so a row that expects an exception fails
            // here.
            EXPECT_EQ(r.outcome, 0);
            EXPECT_EQ(key.get_subsong(), r.subsong);
            EXPECT_STREQ(key.get_path(), r.path);
        } catch (const zcl::exception_invalid_params&) {
            EXPECT_EQ(r.outcome, 1);
        } catch (const zcl::exception_overflow&) {
            EXPECT_EQ(r.outcome, 2);
        }
    }
}

TEST_F(LibraryScan, DecoderChangesInvalidateExactlyTheirRows) {
    library_test::write_bytes(music + "/a.tst", "0 a\n");
    make_flac("b.flac");
    library_test::write_bytes(music + "/c.txt", "none");
    open();
    content_store_settings settings;
    settings.decoders = {flac_decoder, tst_decoder};
    settings.filter_text = "*\n";
    settings.root_path = root();
    tree->store.check_settings(settings);
    scan();
    // Made after the first scan to get a folder row into the table. Its time is NULL, so
    // "timestamp > 0" prints as empty and "timestamp IS NULL" as 1.
    std::filesystem::create_directories(music + "/sub");
    scan();
    ASSERT_EQ(sql("SELECT name, timestamp > 0 FROM files ORDER BY name;"),
              "a.tst|1\nb.flac|1\nc.txt|1\nsub|\n");
    const GUID added = {0x01, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    // A new decoder might accept files that the others refused, so just the file without tracks,
    // c.txt, loses its time. Files that already have a handler stay valid.
    settings.decoders.push_back(added);
    tree->store.check_settings(settings);
    EXPECT_EQ(sql("SELECT name, timestamp IS NULL FROM files ORDER BY name;"),
              "a.tst|0\nb.flac|0\nc.txt|1\nsub|1\n");
    // Gives c.txt its time back, so that the next check shows the effect of the removed decoder
    // alone.
    scan();
    // Without the ".tst" decoder the handler stored for a.tst is no longer in the list, and its
    // row is invalidated. b.flac still has its handler and c.txt never had one, so both keep their
    // times.
    settings.decoders = {flac_decoder, added};
    tree->store.check_settings(settings);
    EXPECT_EQ(sql("SELECT name, timestamp IS NULL FROM files ORDER BY name;"),
              "a.tst|1\nb.flac|0\nc.txt|0\nsub|1\n");
    // A changed filter text invalidates everything (folder rows never hold a
    // time).
    scan();
    settings.filter_text = "*.flac\n";
    tree->store.check_settings(settings);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE timestamp IS NULL;"), "4\n");
}

// Inputs as components register them: with a GUID, or a legacy one without.
class guid_entry : public input_entry_v2 {
public:
    explicit guid_entry(GUID guid) : m_guid(guid) {}
    // Claims no file, and the open methods below throw. The test wants these inputs for their ids,
    // not for decoding.
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char*) override { return false; }
    void open_for_decoding(service_ptr_t<input_decoder>&, file_ptr, const char*, abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_read(service_ptr_t<input_info_reader>&, file_ptr, const char*,
                            abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "test input"; }
    GUID get_preferences_guid() override { return {}; }
    bool is_low_merit() override { return false; }

private:
    GUID m_guid;
};

// A current input manager that lists only the inputs it was given (the
// others are switched off).
class listing_input_manager : public input_manager_v3 {
public:
    explicit listing_input_manager(input_entry_list listed) : m_listed(std::move(listed)) {}
    service_ptr open(const GUID&, file_ptr, const char*, abort_callback&, GUID*) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_v2(service_ptr&, const GUID&, file_ptr, const char*, bool, const service_ptr_t<event_logger>&,
                 abort_callback&, GUID*) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    // Replaces the contents of out with the given list instead of adding to it.
    void enum_inputs(input_entry_list& out) override { out = m_listed; }
    uint32_t match_path(const char*, uint32_t) override { return 0; }
    uint32_t match_content_type(const char*, uint32_t) override { return 0; }
    void open_with_flags(service_ptr&, const GUID&, file_ptr, const char*, uint32_t,
                         const service_ptr_t<event_logger>&, abort_callback&, GUID*) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }

private:
    input_entry_list m_listed;
};

TEST_F(LibraryScan, InstalledDecodersAreStoredInRawByteOrder) {
    // Little-endian first fields: 0x01000000 begins with the byte 00 and so
    // comes before 0x00000001, whose text sorts first.
    const GUID low_text = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    const GUID high_text = {0x01000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    service_ptr_t<input_entry> first = new service_impl_t<guid_entry>(low_text);
    service_ptr_t<input_entry> second = new service_impl_t<guid_entry>(high_text);
    service_ptr_t<input_entry> legacy = new service_impl_t<guid_entry>(zcl::guid_null);
    // Removes inputs registered earlier; the expected lists would otherwise contain their ids as
    // well.
    env.api.clear_class(input_entry::class_guid);
    for (const auto& entry : {first, second, legacy})
        env.api.add<input_entry>(entry);
    struct row {
        const char* manager;
        service_ptr_t<input_manager> object;
        const char* stored;
    };
    // The older manager is fetched here, before the loop clears the class it is registered under,
    // and the row's pointer keeps it alive. The legacy input has a null id and is left out in both
    // cases. The second input is registered too, but the current manager does not list it, so it
    // is missing from the second result.
    const row rows[] = {
        // An older manager: every registered input with a GUID.
        {"older", service_get_checked<input_manager>(),
         "01000000-0000-0000-0000-000000000000,00000001-0000-0000-0000-000000000000\n"},
        // A current one: what it lists.
        {"current", new service_impl_t<listing_input_manager>(input_entry_list{first, legacy}),
         "00000001-0000-0000-0000-000000000000\n"},
    };
    // Each round starts with a new store and a new tree, so the stored decoder list comes from
    // this manager and not from the round before.
    for (const row& r : rows) {
        SCOPED_TRACE(r.manager);
        std::filesystem::remove(store_file());
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(r.object);
        tree = std::make_unique<CFSTree>(
            service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()),
            [this] { return clock_ms; });
        open();
        tree->CheckSettings();
        EXPECT_EQ(sql("SELECT value FROM config WHERE key = 'decoders2';"), r.stored);
    }
}

TEST_F(LibraryScan, FilterAndRootChangesInvalidateAsTheStoredFilterSays) {
    make_flac("a.flac");
    make_flac("b.flac");
    struct row {
        const char* change;
        const char* stored_filters;
        const char* filters;
        bool other_root;
        const char* invalidated;
    };
    // The text already in the store decides: with "*" lacking a line feed a new filter invalidates
    // nothing, with "*\n" it invalidates both files. A different root invalidates both even though
    // the filter is the same.
    const row rows[] = {
        {"filter stored without a line feed", "*", "*.flac", false, "0\n"},
        {"filter stored with a line feed", "*\n", "*.flac\n", false, "2\n"},
        {"root", "*\n", "*\n", true, "2\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.change);
        // Closes the store before its file is removed; a new tree is then opened on an empty
        // folder.
        tree.reset();
        std::filesystem::remove(store_file());
        tree = std::make_unique<CFSTree>(
            service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()),
            [this] { return clock_ms; });
        open();
        content_store_settings settings;
        settings.decoders = {flac_decoder};
        settings.filter_text = r.stored_filters;
        settings.root_path = root();
        tree->store.check_settings(settings);
        scan();
        ASSERT_EQ(sql("SELECT COUNT(*) FROM files WHERE timestamp > 0;"), "2\n");
        settings.filter_text = r.filters;
        if (r.other_root) settings.root_path = root() + "-moved";
        // True in the first row as well, where no file is invalidated: the result says that
        // settings changed, not that rows were touched.
        EXPECT_TRUE(tree->store.check_settings(settings));
        EXPECT_EQ(sql("SELECT COUNT(*) FROM files WHERE timestamp IS NULL;"), r.invalidated);
    }
}

TEST_F(LibraryScan, DeletingAFolderRowDeletesEverythingBelowIt) {
    make_flac("a/b/c/d.flac");
    make_flac("a/e.flac");
    make_flac("z.flac");
    open();
    scan();
    // Id 0 stands for the watched folder itself, which has no row of its own. The deletion must go
    // down through b and c to d.flac and take the tracks in media along; the files on disk stay.
    const int64_t a = tree->store.find_child(0, "a");
    tree->store.delete_subtree(a);
    EXPECT_EQ(sql("SELECT name FROM files;"), "z.flac\n");
    EXPECT_EQ(sql("SELECT name FROM media;"), "0+" + url("z.flac") + "\n");
}

TEST_F(LibraryScan, BusyStoreIsWaitedForAndKept) {
    make_flac("a.flac");
    open();
    scan();
    // sqlite3 holds the store in an exclusive transaction for a moment.
    const std::string ready = env.profile + "/held";
    // Made before the fork: the child of a process with threads may only
    // exec (a lock another thread held, malloc's say, stays held in it).
    const std::string script = "printf 'BEGIN EXCLUSIVE;\\n.shell touch %s\\n.shell sleep 1\\nCOMMIT;\\n' '" +
                               ready + "' | sqlite3 '" + store_file() + "'";
    const pid_t holder = fork();
    if (holder == 0) {
        // exec replaces the copied process at once. If it fails, _exit leaves without running the
        // exit handlers or flushing the buffers copied from the parent.
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits up to 30 seconds for the marker that the holder creates from inside its transaction.
    // Scanning earlier could miss the lock and prove nothing.
    for (int i = 0; i < 6000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(ready));
    make_flac("b.flac");
    scan();
    int status = 0;
    // Reaps the child and makes sure the lock is gone before the store is read back.
    waitpid(holder, &status, 0);
    EXPECT_FALSE(std::filesystem::exists(store_file() + ".bad"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "2\n");
    // A busy store is healthy and must be kept; a corrupted one may be replaced. Mixing the two up
    // would throw away a good store whenever another program held it.
    EXPECT_FALSE(store_error_needs_recovery(sqliteFileBusyError(5)));
    EXPECT_TRUE(store_error_needs_recovery(sqliteCorruptedError(11)));
}

// ---- The error log -------------------------------------------------------------

class LibraryErrorLog : public LibraryScan {};

TEST_F(LibraryErrorLog, WritesEachPathAndReasonOnceWithSafeFields) {
    using tlyn::libraryLog::logLibraryError;
    // Tabs separate the fields and line feeds the entries, so either one inside a reason is turned
    // into an underscore. The second, identical call adds nothing; the third has the same path but
    // a new reason and is written.
    logLibraryError("file:///m/a.flac", "bad\tframe\nhere");
    logLibraryError("file:///m/a.flac", "bad\tframe\nhere");
    logLibraryError("file:///m/a.flac", "other");
    const std::string log = library_test::read_bytes(log_file(env.profile));
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << log;
    // Cuts at the last tab to leave out the time, which changes from run to run; the check two
    // lines below looks at it separately as a number.
    EXPECT_EQ(lines[0].substr(0, lines[0].rfind('\t')), "file:///m/a.flac\tbad_frame_here");
    EXPECT_EQ(lines[1].substr(0, lines[1].rfind('\t')), "file:///m/a.flac\tother");
    EXPECT_GT(std::stoull(lines[0].substr(lines[0].rfind('\t') + 1)), 130000000000000000ull);
    int console_lines = 0;
    for (const std::string& line : console->lines)
        console_lines += line.find("/m/a.flac") != std::string::npos;
    EXPECT_EQ(console_lines, 2);
    std::vector<library_error_entry> entries;
    uint32_t counter = 0;
    library_error_log_load(entries, counter);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].reason, "bad_frame_here");
    EXPECT_EQ(counter, 2u);
}

TEST_F(LibraryErrorLog, RotatesAboveTheLimitAndListsThePreviousFileFirst) {
    library_test::write_bytes(env.profile + "/library-error-log-previous.txt", "older\tx\t1\n");
    // The first entry is 8 bytes long and the filler makes up the rest to 524289, one byte more
    // than 512 KiB. The next write then moves this file over the previous one, and the "older"
    // entry is lost.
    library_test::write_bytes(log_file(env.profile), "p1\tr1\t5\n" + std::string(524289 - 8, 'x'));
    tlyn::libraryLog::logLibraryError("p2", "r2");
    EXPECT_EQ(std::filesystem::file_size(env.profile + "/library-error-log-previous.txt"), 524289u);
    std::vector<library_error_entry> entries;
    uint32_t counter = 0;
    library_error_log_load(entries, counter);
    // The filler has no tabs and so is not an entry. What remains is p1 from the file moved aside
    // and p2 from the new one, in the order they were written.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "p1");
    EXPECT_EQ(entries[0].time, 5u);
    EXPECT_EQ(entries[1].path, "p2");
}

TEST_F(LibraryErrorLog, ClearAndListeners) {
    int calls = 0;
    const uint32_t id = library_error_log_register([&] { ++calls; });
    EXPECT_FALSE(library_error_log_has_entries());
    library_error_log_clear(); // nothing there, known empty: nobody hears of it
    EXPECT_EQ(calls, 0);
    tlyn::libraryLog::logLibraryError("p", "r");
    // Listeners hear of a new entry through the queue, so nothing is counted until it runs.
    // Clearing calls them directly, as the count of 2 below shows without another run.
    env.queue().run_all();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(library_error_log_has_entries());
    library_error_log_clear();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(std::filesystem::exists(log_file(env.profile)));
    EXPECT_FALSE(library_error_log_has_entries());
    // The listener refers to a local variable, so it has to be released before the test returns.
    library_error_log_release(id);
}

TEST_F(LibraryErrorLog, ALogHeldByAnotherProgramLosesTheEntryButIsMarked) {
    library_test::write_bytes(log_file(env.profile), "old\tentry\t1\n");
    int calls = 0;
    const uint32_t id = library_error_log_register([&] { ++calls; });
    EXPECT_TRUE(library_error_log_has_entries());
    library_error_log_clear();
    EXPECT_EQ(calls, 1);
    library_test::write_bytes(log_file(env.profile), "old\tentry\t1\n");
    // Another program writes the log under its lock: the entry is not waited
    // for.
    const int fd = ::open(log_file(env.profile).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The entry is dropped and the file stays as it was, yet the log now counts as having entries
    // and the listeners are still told.
    tlyn::libraryLog::logLibraryError("p", "held");
    env.queue().run_all();
    EXPECT_EQ(library_test::read_bytes(log_file(env.profile)), "old\tentry\t1\n");
    EXPECT_TRUE(library_error_log_has_entries());
    EXPECT_EQ(calls, 2);
    ::close(fd);
    std::vector<library_error_entry> entries;
    // Starts at 7 to show that loading sets the counter even when the result is 0. It counts
    // entries written here, not those found in the file: the lost one does not count, and after
    // the next write the list has two entries but the counter is 1.
    uint32_t counter = 7;
    library_error_log_load(entries, counter);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(counter, 0u);
    tlyn::libraryLog::logLibraryError("p", "free");
    library_error_log_load(entries, counter);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].reason, "free");
    EXPECT_EQ(counter, 1u);
    library_error_log_release(id);
}

} // namespace
