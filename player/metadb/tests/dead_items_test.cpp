// Dead tracks found over real files: ".tst" files list their subsongs, one
// "<number> <title>" a line; a remote file system is never opened.
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/playlist/dead_items.h"
#include "sdk/input/input.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/testing/captured_console.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

using tamberlyne_io::abort_callback;

// Guards g_opened. open_v2 appends under it, and the fixture and the first test take it before
// clearing or reading the list, so opens made on another thread would not race with them.
std::mutex g_lock;
std::vector<std::string> g_opened;

class subsong_reader : public input_info_reader {
public:
    explicit subsong_reader(const char* path) : m_titles(metadb_test::read_subsong_titles(path + 7)) {}
    uint32_t get_subsong_count() override { return static_cast<uint32_t>(m_titles.size()); }
    // Maps a position to a subsong number in ascending order, since the map is sorted by number.
    // The index must be below get_subsong_count(), because stepping to the end and reading there
    // is undefined.
    uint32_t get_subsong(uint32_t index) override { return std::next(m_titles.begin(), index)->first; }
    void get_info(uint32_t, file_info&, abort_callback&) override {}
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {}; }

private:
    std::map<uint32_t, std::string> m_titles;
};

class test_input_manager : public input_manager_v2 {
public:
    // Goes through open_v2, so an open by either entry point is recorded in g_opened.
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort, GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback&, GUID*) override {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            // Recorded before the path is judged, so an open that ends in the exception below
            // counts as well. The inner block releases the lock before the reader loads the file.
            g_opened.emplace_back(path);
        }
        const std::string p(path);
        // Serves info readers on names ending in lower-case ".tst" and throws for everything else.
        if (cls != input_info_reader::class_guid || !p.ends_with(".tst"))
            throw tamberlyne_io::exception_io_no_handler_for_path();
        out = new service_impl_t<subsong_reader>(path);
    }
};
service_factory_single_t<test_input_manager, input_manager> g_input_manager;
service_factory_single_t<sdk_test::memory_filesystem, tamberlyne_io::filesystem> g_remote("remote", true, false);
service_factory_single_t<tam_testing::captured_console, console_sink> g_console;

class DeadItems : public ::testing::Test {
protected:
    // The opened paths and the console are shared by the whole process, so both are emptied here
    // and the counts in a test cover that test alone.
    DeadItems() {
        metadb_test::ensure_core();
        services_available = true;
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/dead-items-XXXXXX";
        folder = mkdtemp(pattern);
        std::lock_guard<std::mutex> guard(g_lock);
        g_opened.clear();
        g_console.get_static_instance().take();
    }
    ~DeadItems() override { std::filesystem::remove_all(folder); }

    std::string file(const char* name, const char* lines) {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the path is returned.
        std::ofstream(folder + "/" + name) << lines;
        return "file://" + folder + "/" + name;
    }
    static metadb_handle_ptr handle(const std::string& path, uint32_t subsong) {
        return metadb::get()->handle_create(playable_location(path.c_str(), subsong));
    }
    // "1" per dead track, in list order; "aborted" when the check stopped.
    static std::string check(const metadb_handle_list_t& tracks, tamberlyne_io::abort_callback& abort) {
        std::string out;
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        const bool done = metadb_check_dead_items(
            abort, [&](std::size_t k, std::size_t n) { progress.emplace_back(k, n); }, tracks,
            [&](std::size_t index, bool dead) {
                // Results must arrive in list order without gaps: when two characters are
                // collected, the next index has to be 2.
                EXPECT_EQ(index, out.size());
                out += dead ? '1' : '0';
            });
        // A stopped check gives "aborted" even if some tracks were already reported, so partial
        // results are dropped.
        return done ? out : "aborted";
    }
    std::string folder;
};

TEST_F(DeadItems, EachFileIsOpenedOnceAndMissingSubsongsAreDead) {
    const std::string two = file("two.tst", "0 a\n1 b\n");
    const std::string broken = file("broken.tst", "not a subsong list\n");
    metadb_handle_list_t tracks;
    // Subsong 1 is asked for before 0, and the same file comes up a third time below, so a reader
    // per track would show in the open count.
    tracks.add_item(handle(two, 1));
    tracks.add_item(handle(two, 0));
    tracks.add_item(handle(two, 7));                              // the file has no subsong 7
    tracks.add_item(handle(folder + "/gone.tst", 0));             // no such file
    tracks.add_item(handle(broken, 0));                           // no decoder reads it
    tracks.add_item(handle("remote://server/song.tst", 0));       // trusted
    tracks.add_item(handle("remote://server/song.tst", 3));       // but only subsong 0
    tamberlyne_io::abort_callback_impl abort;
    // Positions 2, 3, 4 and 6 are dead: the missing subsong, the missing file, the unreadable list
    // and the remote subsong 3.
    EXPECT_EQ(check(tracks, abort), "0011101");
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(std::count(g_opened.begin(), g_opened.end(), two), 1);
    for (const std::string& path : g_opened) EXPECT_EQ(path.find("remote://"), std::string::npos) << path;
    const auto lines = g_console.get_static_instance().take();
    // One line per dead track, four in all. The assertion ends the test on a mismatch because
    // lines[0] is read next.
    ASSERT_EQ(lines.size(), 4u);
    // rfind with position 0 can match at the very start alone, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind("Invalid item: \"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" / index: 7"), std::string::npos) << lines[0];
}

TEST_F(DeadItems, AnEmptyListOrAnAbortGivesNoResults) {
    tamberlyne_io::abort_callback_impl abort;
    // An empty list gives "" and not "aborted", so the check reports that it completed.
    EXPECT_EQ(check({}, abort), "");
    metadb_handle_list_t tracks;
    tracks.add_item(handle(file("one.tst", "0 a\n"), 0));
    // The abort is set before the check starts, so even a list of one live track must end as
    // aborted.
    abort.abort();
    EXPECT_EQ(check(tracks, abort), "aborted");
}

} // namespace
