// The playlist store's item files: what the writer puts down byte for byte,
// what the reader accepts, the lines it leaves out, its worker threads, and
// the relative paths of a portable installation.
#include "player/playlists/store/kblite.h"

#include <thread>

#include "player/filesystems/relative_path_filesystem.h"
#include "player/playlists/store/tests/store_test_support.h"
#include "player/shell/ui/relative_paths.h"

using namespace store_test;

namespace {

// Checks the playlist item files from both sides: save() is judged by the raw bytes it leaves in a
// temporary file, load() by the paths and subsongs it returns. The fixture routes the
// profile-relative path conversions through this one global, which the lambdas read at the moment
// of each call, so a test switches portable mode or moves the program folder by assigning to it,
// even between two saves. The number of workers is tested first as a plain function and then
// through the report of real loads.
tlyn_shell::relative_path_context g_context;

class Kblite : public ::testing::Test {
protected:
    // Keeps the previous services flag for the destructor to put back, and empties g_context so
    // that a program folder or portable setting left by an earlier test does not reach this one.
    Kblite() {
        core.add<console_sink>(console);
        saved_available = services_available.load();
        services_available = true;
        g_context = {};
        tamberlyne_io::profile_relative_path_conversions conversions;
        conversions.resolve = [](const char* path, zcl::string_base& out, bool as_url) {
            return tlyn_shell::resolve_profile_relative_path(path, out, as_url, g_context);
        };
        conversions.make = [](zcl::string_base& out, const char* path, const char* prefix) {
            return tlyn_shell::make_profile_relative_path(out, path, prefix, g_context);
        };
        tamberlyne_io::set_profile_relative_path_conversions(conversions);
    }
    // The conversions and the flag belong to the whole process, not to the fixture; left in place
    // they would carry over into the tests that run later.
    ~Kblite() override {
        tamberlyne_io::set_profile_relative_path_conversions({});
        services_available = saved_available;
    }

    std::string file() const { return folder / "playlist.kblite"; }
    void save(const metadb_handle_list_t& items) {
        kblite::save(file().c_str(), items, tamberlyne_io::g_abort_dummy);
    }
    metadb_handle_list_t load(kblite::load_report* report = nullptr) {
        return kblite::load(file().c_str(), tamberlyne_io::g_abort_dummy, report);
    }
    static std::vector<std::string> locations(const metadb_handle_list_t& items) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < items.get_count(); ++k) {
            const playable_location& l = items[k]->get_location();
            out.push_back(std::string(l.get_path()) +
                          (l.get_subsong() ? "#" + std::to_string(l.get_subsong()) : std::string()));
        }
        return out;
    }

    sqltest::tempFolder folder;
    tam_testing::scoped_test_core_api core;
    service_ptr_t<recording_console> console = new service_impl_t<recording_console>();
    bool saved_available = false;
};

TEST_F(Kblite, WritesOneLinePerItemWithTheSubsongOnlyWhenNotZero) {
    metadb_handle_list_t items;
    items.add_item(track("file:///m/a.flac", 0));
    items.add_item(track("file:///m/b.cue", 2));
    items.add_item(track("http://radio.example/s", 0));
    // Tab and line feed are the format's own separators. Written raw, the tab would start a
    // subsong field and the line feed a second item, so each is expected as one underscore.
    items.add_item(track("file:///m/tab\there\nnew", 0));
    save(items);
    // The byte-order mark stands in a literal of its own because a hex escape takes in every hex
    // digit after it: joined to "file", the escape would swallow the "f".
    EXPECT_EQ(read_bytes(file()), "\xEF\xBB\xBF"
                                  "file:///m/a.flac\n"
                                  "file:///m/b.cue\t2\n"
                                  "http://radio.example/s\n"
                                  "file:///m/tab_here_new\n");
    // The control bytes are not restored.
    EXPECT_EQ(locations(load()),
              (std::vector<std::string>{"file:///m/a.flac", "file:///m/b.cue#2", "http://radio.example/s",
                                        "file:///m/tab_here_new"}));
}

TEST_F(Kblite, AnEmptyPlaylistIsTheByteOrderMarkAlone) {
    save({});
    EXPECT_EQ(read_bytes(file()), "\xEF\xBB\xBF");
    EXPECT_EQ(load().get_count(), 0u);
}

TEST_F(Kblite, ReadsFilesOfOtherWritersLikeItsOwn) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"CR LF", "\xEF\xBB\xBF"
                  "file:///m/a.flac\r\nfile:///m/b.cue\t2\r\n"},
        {"no byte-order mark", "file:///m/a.flac\nfile:///m/b.cue\t2\n"},
        {"blank lines", "\n\nfile:///m/a.flac\n\n\r\nfile:///m/b.cue\t2"},
        {"CR alone", "file:///m/a.flac\rfile:///m/b.cue\t2\r"},
        {"leading spaces", "   file:///m/a.flac\n file:///m/b.cue\t2\n"},
    };
    // Every spelling must give the same two items. In the "blank lines" case the last line has no
    // line end and still counts, and in the "CR LF" case the CR must not end up in the subsong
    // "2".
    for (const auto& c : cases) {
        write_bytes(file(), c.bytes);
        EXPECT_EQ(locations(load()), (std::vector<std::string>{"file:///m/a.flac", "file:///m/b.cue#2"}))
            << c.name;
    }
}

TEST_F(Kblite, ATabWithNothingAfterItIsSubsongZero) {
    write_bytes(file(), "file:///m/a.flac\t\n");
    EXPECT_EQ(locations(load()), (std::vector<std::string>{"file:///m/a.flac"}));
}

TEST_F(Kblite, LinesWithABadSubsongAreLeftOutAndReported) {
    // 4294967295 is the largest value 32 bits hold and is accepted; 4294967296 is one more and
    // must not wrap to 0, just as -1 must not wrap to 4294967295.
    write_bytes(file(), "file:///m/a.flac\n"
                        "file:///m/b.flac\tx1\n"
                        "file:///m/c.flac\t4294967296\n"
                        "file:///m/d.flac\t4294967295\n"
                        "file:///m/e.flac\t-1\n");
    kblite::load_report report;
    EXPECT_EQ(locations(load(&report)),
              (std::vector<std::string>{"file:///m/a.flac", "file:///m/d.flac#4294967295"}));
    EXPECT_EQ(report.skipped, 3u);
    EXPECT_EQ(console->count("line 2: left out"), 1u);
    EXPECT_EQ(console->count("line 3: left out"), 1u);
    EXPECT_EQ(console->count("line 5: left out"), 1u);
}

TEST_F(Kblite, AMissingFileIsNotFound) {
    // An exception, not an empty list, so that a caller can tell a lost file from a playlist that
    // is really empty.
    EXPECT_THROW(load(), tamberlyne_io::exception_io_not_found);
}

TEST(KbliteWorkers, OneThreadBelowTenThousandLinesThenOnePerFiveThousandUpToFour) {
    const struct {
        std::size_t lines, hardware, workers;
    } cases[] = {
        {0, 8, 1},     {9999, 8, 1},  {10000, 8, 2}, {14999, 8, 2}, {15000, 8, 3},
        {50000, 8, 4}, {10000, 1, 1}, {50000, 2, 2}, {50000, 0, 1},
    };
    // The result is lines / 5000 rounded down, held to the hardware threads and to 4, but 1 for
    // anything below 10000 lines. 14999 gives 2, 50000 would give 10 and is cut to 4, or to 2 on
    // two threads; a hardware count of 0 is treated as 1.
    for (const auto& c : cases)
        EXPECT_EQ(kblite::worker_count(c.lines, c.hardware), c.workers) << c.lines << " on " << c.hardware;
}

TEST_F(Kblite, LargeFilesLoadOnSeveralThreadsInFileOrder) {
    // The standard lets this be 0 when the number is unknown, hence the max with 1 in the last
    // case; the expected workers depend on the machine the test runs on.
    const std::size_t hardware = std::thread::hardware_concurrency();
    const struct {
        std::size_t lines, workers;
    } cases[] = {
        {9999, 1},
        {10000, hardware >= 2 ? 2u : 1u},
        {50000, std::min<std::size_t>(std::max<std::size_t>(hardware, 1), 4)},
    };
    for (const auto& c : cases) {
        std::string text = "\xEF\xBB\xBF";
        // The path carries the line's number and the subsong repeats every seven lines, so a block
        // that is lost, doubled or joined in the wrong order shows up at its first item. Every
        // seventh line ends in an explicit "0", which the writer itself would leave out.
        for (std::size_t k = 0; k < c.lines; ++k)
            text += "file:///big/" + std::to_string(k) + ".flac\t" + std::to_string(k % 7) + "\n";
        write_bytes(file(), text);
        kblite::load_report report;
        const metadb_handle_list_t items = load(&report);
        EXPECT_EQ(report.workers, c.workers) << c.lines;
        // Must stop the test on a mismatch, since the loop below indexes items up to c.lines.
        ASSERT_EQ(items.get_count(), c.lines);
        for (std::size_t k = 0; k < c.lines; ++k) {
            const playable_location& l = items[k]->get_location();
            ASSERT_EQ(std::string(l.get_path()), "file:///big/" + std::to_string(k) + ".flac") << k;
            ASSERT_EQ(l.get_subsong(), k % 7) << k;
        }
    }
}

TEST_F(Kblite, PortableInstallationsKeepTracksNearTheProgramRelative) {
    // The program lives in apps/P of the temporary folder, so Music/a.flac inside it becomes
    // "./Music/a.flac", while apps/b.flac one level up becomes "../b.flac". The radio address has
    // no place relative to the program and stays whole.
    const std::string program = folder / "apps/P";
    g_context.program_folder = program;
    g_context.portable = true;
    metadb_handle_list_t items;
    items.add_item(track("file://" + program + "/Music/a.flac"));
    items.add_item(track("file://" + folder.path() + "/apps/b.flac", 3));
    items.add_item(track("http://radio.example/s"));
    save(items);
    EXPECT_EQ(read_bytes(file()), "\xEF\xBB\xBF"
                                  "./Music/a.flac\n"
                                  "../b.flac\t3\n"
                                  "http://radio.example/s\n");
    // The relative lines must resolve back to the same absolute locations, the subsong included.
    EXPECT_EQ(locations(load()), locations(items));

    // Only the portable flag changes; the program folder stays set, so it is the flag alone that
    // decides whether the writer shortens paths.
    g_context.portable = false;
    save(items);
    EXPECT_EQ(read_bytes(file()), "\xEF\xBB\xBF"
                                  "file://" +
                                      program + "/Music/a.flac\nfile://" + folder.path() +
                                      "/apps/b.flac\t3\nhttp://radio.example/s\n");
}

TEST_F(Kblite, RelativeLinesWrittenWithBackslashesRead) {
    // The folder need not exist, as only text is resolved: ".\Music" goes below P, while "..\x"
    // climbs from P to its parent c. The portable flag is not set by this test.
    g_context.program_folder = "/t/a/b/c/P";
    write_bytes(file(), ".\\Music\\a.flac\n..\\x\\b.flac\t1\n");
    EXPECT_EQ(locations(load()),
              (std::vector<std::string>{"file:///t/a/b/c/P/Music/a.flac", "file:///t/a/b/c/x/b.flac#1"}));
}

} // namespace
