// The playlist store on a temporary profile: the index file, the delayed
// save, the active playlist setting, the clean-up at quit, loading after a
// restart, and what happens to files that cannot be read or written.
#include "player/playlists/store/tests/store_test_support.h"

#include "foundation/zcl/format.h"

using namespace store_test;

namespace {

using Store = fixture;

// The three bytes of the UTF-8 byte-order mark. The tests expect it at the head of the index and
// of each items file they compare byte for byte.
const std::string bom = "\xEF\xBB\xBF";

// SIZE_MAX as the position appends: single calls for 0.flac, 1.flac and so on end up in the file
// in call order. The empty bit range leaves the new items unselected.
std::size_t add(playlist_manager_impl& m, std::size_t playlist, const std::vector<std::string>& paths) {
    return m.playlist_insert_items(playlist, SIZE_MAX, tracks(paths), zcl::bit_array_range(0, 0));
}

TEST_F(Store, AFirstStartMakesOneDefaultPlaylistAndItsIndex) {
    playlist_manager_impl& m = start();
    ASSERT_EQ(m.get_playlist_count(), 1u);
    zcl::stringLite name;
    m.playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "Default");
    settle();
    ASSERT_TRUE(fs::is_directory(folder()));
    const std::string identifier = id(0);
    ASSERT_EQ(identifier.size(), 36u);
    // The text form groups its digits 8-4-4-4-12, so positions 8 and 13 hold hyphens and position
    // 14 is the first digit of the third group, where the version stands.
    EXPECT_EQ(identifier[14], '4') << "a version-4 identifier";
    // Compared whole, so that a stray byte fails too: 3 bytes of mark, 36 of identifier, 8 of
    // ":Default" and 2 of CR LF make 49.
    EXPECT_EQ(read_bytes(folder() + "/index.txt"), bom + identifier + ":Default\r\n");
    EXPECT_FALSE(fs::exists(folder() + "/index.txt.new.tmp"));
}

TEST_F(Store, NamesComeBackAfterARestartWithControlBytesAsUnderscores) {
    playlist_manager_impl& m = start();
    // One name for each case: two control bytes that must be replaced, colons that must not be
    // mistaken for the separator, and an empty name.
    const char* names[] = {"tab\there", "line\nbreak", "a:b:c", ""};
    for (const char* n : names)
        m.create_playlist(n, SIZE_MAX, SIZE_MAX);
    settle();
    const std::string index = read_bytes(folder() + "/index.txt");
    EXPECT_NE(index.find(id(1) + ":tab_here\r\n"), std::string::npos) << index;
    // An empty name still gets its line, ending right after the colon. Without it the playlist
    // would be lost at the next start.
    EXPECT_NE(index.find(id(4) + ":\r\n"), std::string::npos) << index;
    // Taken before the restart, because id() asks whichever store is current.
    const std::vector<std::string> ids = {id(0), id(1), id(2), id(3), id(4)};

    // start() drops the earlier manager and its store before it makes new ones, so m must not be
    // used from here on.
    playlist_manager_impl& again = start();
    ASSERT_EQ(again.get_playlist_count(), 5u);
    const char* expected[] = {"Default", "tab_here", "line_break", "a:b:c", ""};
    for (std::size_t k = 0; k < 5; ++k) {
        zcl::stringLite name;
        again.playlist_get_name(k, name);
        EXPECT_STREQ(name.c_str(), expected[k]) << k;
        EXPECT_EQ(id(k), ids[k]) << "identifiers are kept";
    }
}

// Three of the six lines make a playlist. A line without a colon, an all-zero identifier and an
// empty line are skipped without ending the read. Braces, lower-case digits, a missing byte-order
// mark and a bare LF are accepted.
TEST_F(Store, ReadsIndexLinesLeniently) {
    fs::create_directories(folder());
    write_bytes(folder() + "/index.txt", "{11111111-2222-4333-8444-555555555555}:braced\n"
                                         "no colon on this line\r\n"
                                         "00000000-0000-0000-0000-000000000000:all zero\n"
                                         "\n"
                                         "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE:\n"
                                         "aaaaaaaa-0000-4000-8000-000000000001:x:y\n");
    playlist_manager_impl& m = start();
    ASSERT_EQ(m.get_playlist_count(), 3u);
    // Identifiers come back in upper case and without braces. The name is everything after the
    // first colon, so "x:y" keeps its own colon.
    const struct {
        const char* id;
        const char* name;
    } expected[] = {
        {"11111111-2222-4333-8444-555555555555", "braced"},
        {"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", ""},
        {"AAAAAAAA-0000-4000-8000-000000000001", "x:y"},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        zcl::stringLite name;
        m.playlist_get_name(k, name);
        EXPECT_STREQ(name.c_str(), expected[k].name) << k;
        EXPECT_EQ(id(k), expected[k].id);
        // find() has to undo guid(): position to identifier and back gives the same position.
        EXPECT_EQ(store->find(store->guid(k)), k);
    }
    // With three playlists, position 3 is one past the end, which yields the null identifier.
    EXPECT_EQ(store->guid(3), zcl::guid_null);
}

// An identifier cut short after its first group is filled up with zeros. The items file is named
// by the full form, so index line and file must resolve to the same identifier; otherwise the
// playlist would load empty and the clean-up at quit would see a file that belongs to no playlist.
TEST_F(Store, AShortIdentifierNamesItsPlaylistAndKeepsItsFile) {
    fs::create_directories(folder());
    write_bytes(folder() + "/index.txt", "1C0802F7:Short\n");
    const std::string items_file = folder() + "/playlist-1C0802F7-0000-0000-0000-000000000000.kblite";
    write_bytes(items_file, bom + "file:///m/a.flac\n");

    playlist_manager_impl& m = start();
    ASSERT_EQ(m.get_playlist_count(), 1u);
    zcl::stringLite name;
    m.playlist_get_name(0, name);
    EXPECT_STREQ(name.c_str(), "Short");
    EXPECT_EQ(id(0), "1C0802F7-0000-0000-0000-000000000000");
    EXPECT_EQ(items(0), std::vector<std::string>{"file:///m/a.flac"});
    quit();
    EXPECT_TRUE(fs::exists(items_file));
    EXPECT_FALSE(fs::exists(folder() + "/index.txt.bad"));
}

TEST_F(Store, AGarbledIndexIsKeptAndNoPlaylistFileIsDeletedAtQuit) {
    fs::create_directories(folder());
    // Neither line is usable: one has no colon, the other an all-zero identifier.
    const std::string garbled = "no colon\n00000000-0000-0000-0000-000000000000:zero\n";
    write_bytes(folder() + "/index.txt", garbled);
    const char* files[] = {"playlist-11111111-2222-4333-8444-555555555555.kblite",
                           "playlist-21111111-2222-4333-8444-555555555555.kblite",
                           "playlist-31111111-2222-4333-8444-555555555555.kblite"};
    for (const char* f : files)
        write_bytes(folder() + "/" + f, bom + "file:///m/a.flac\n");

    // The files on disk show that playlists existed, so an index without one usable line counts as
    // damaged here, not as a first start.
    playlist_manager_impl& m = start();
    EXPECT_EQ(m.get_playlist_count(), 1u) << "one default playlist";
    // None of the three files belongs to the new default playlist, so the ordinary clean-up would
    // delete them all. It has to hold back when the index could not be understood.
    quit();
    for (const char* f : files)
        EXPECT_TRUE(fs::exists(folder() + "/" + f)) << f;
    EXPECT_EQ(read_bytes(folder() + "/index.txt.bad"), garbled);
    EXPECT_EQ(console->count("index.txt.bad"), 1u);
}

// The counterpart of the garbled index above: with no playlist files there is nothing to lose, so
// the index is simply replaced and no .bad copy is made.
TEST_F(Store, AnIndexOfOnlyBadLinesWithoutPlaylistFilesIsAFirstStart) {
    fs::create_directories(folder());
    write_bytes(folder() + "/index.txt", "no colon\n");
    playlist_manager_impl& m = start();
    EXPECT_EQ(m.get_playlist_count(), 1u);
    settle();
    EXPECT_EQ(read_bytes(folder() + "/index.txt"), bom + id(0) + ":Default\r\n");
    EXPECT_FALSE(fs::exists(folder() + "/index.txt.bad"));
}

TEST_F(Store, ABurstOfItemChangesIsWrittenOnceFiveSecondsAfterItsFirst) {
    playlist_manager_impl& m = start();
    for (int k = 0; k < 10; ++k)
        add(m, 0, {"file:///m/" + std::to_string(k) + ".flac"});
    ASSERT_EQ(timers->timers.size(), 1u) << "later changes arm no second timer";
    EXPECT_EQ(timers->timers[0].seconds, 5.0);
    // settle() runs queued jobs but fires no timer, so an items file found after it would mean
    // that the delay was bypassed.
    settle();
    const std::string items_file = folder() + "/playlist-" + id(0) + ".kblite";
    EXPECT_FALSE(fs::exists(items_file)) << "nothing before the timer";

    save_pending();
    EXPECT_EQ(timers->armed(), 0u) << "the save releases its timer";
    // Items files end their lines with a bare LF, unlike the CR LF of the index.
    std::string expected = bom;
    for (int k = 0; k < 10; ++k)
        expected += "file:///m/" + std::to_string(k) + ".flac\n";
    EXPECT_EQ(read_bytes(items_file), expected);

    add(m, 0, {"file:///m/late.flac"});
    EXPECT_EQ(timers->armed(), 1u) << "the next change arms a new timer";
}

TEST_F(Store, ChangesDuringShutDownAreWrittenAtOnce) {
    playlist_manager_impl& m = start();
    m.get_playlist_count();
    // Raised before the change, since a timer armed during shut-down might not fire in time. The
    // store has to queue the write itself, and settle() is then enough to get it onto the disk.
    core.shutting_down = true;
    add(m, 0, {"file:///m/a.flac"});
    settle();
    core.shutting_down = false;
    EXPECT_TRUE(timers->timers.empty());
    EXPECT_EQ(read_bytes(folder() + "/playlist-" + id(0) + ".kblite"), bom + "file:///m/a.flac\n");
}

TEST_F(Store, QuietModeWritesNothingAtQuitAndDeletesNothing) {
    playlist_manager_impl& m = start();
    m.create_playlist("gone", SIZE_MAX, SIZE_MAX);
    settle();
    // The name is built while the playlist still exists, as id(1) would no longer give its
    // identifier after the removal.
    const std::string orphan = folder() + "/playlist-" + id(1) + ".kblite";
    write_bytes(orphan, bom);
    m.remove_playlists(zcl::bit_array_one(1));
    // Leaves a save waiting, so that quitting has both something to write and something to delete.
    add(m, 0, {"file:///m/a.flac"});
    settle();
    // Set just before the quit, so the changes above were made in normal mode. Quitting must still
    // release the timer, though it saves nothing.
    core.quiet_mode = true;
    quit();
    EXPECT_FALSE(fs::exists(folder() + "/playlist-" + id(0) + ".kblite"));
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_EQ(timers->armed(), 0u);
}

TEST_F(Store, TheActivePlaylistsPositionIsStored) {
    playlist_manager_impl& m = start();
    for (int k = 0; k < 4; ++k)
        m.create_playlist("p", SIZE_MAX, SIZE_MAX);
    m.set_active_playlist(3);
    // The fallback -7 is no possible position, so a setting that was not stored cannot pass for a
    // real value.
    EXPECT_EQ(config->getConfigInt("core.activePlaylistIndex", -7), 3);
    m.set_active_playlist(SIZE_MAX);
    EXPECT_EQ(config->getConfigInt("core.activePlaylistIndex", -7), 3) << "deactivating stores nothing";
    m.set_active_playlist(3);
    // Entry k names the old position of the playlist that moves to k. Old playlist 3 thus moves to
    // 0 and the active position follows it; read the other way round, the order would send it to
    // 2.
    const std::size_t order[] = {3, 0, 1, 2, 4};
    ASSERT_TRUE(m.reorder_playlists(order, 5));
    EXPECT_EQ(m.get_active_playlist(), 0u);
    EXPECT_EQ(config->getConfigInt("core.activePlaylistIndex", -7), 0);
    settle();

    // The configuration store belongs to the fixture and outlives the manager, so the new manager
    // finds the position the old one stored.
    playlist_manager_impl& again = start();
    EXPECT_EQ(again.get_active_playlist(), 0u);
}

TEST_F(Store, QuitDeletesTheFilesOfRemovedPlaylistsOnly) {
    playlist_manager_impl& m = start();
    m.create_playlist("kept", SIZE_MAX, SIZE_MAX);
    m.create_playlist("removed", SIZE_MAX, SIZE_MAX);
    for (std::size_t p : {1u, 2u}) {
        add(m, p, {"file:///m/a.flac"});
        // The focus is kept in the properties database, so setting it gives each playlist a second
        // file for the clean-up to deal with.
        m.playlist_set_focus_item(p, 0);
    }
    save_pending();
    const std::string removed_items = folder() + "/playlist-" + id(2) + ".kblite";
    const std::string removed_props = folder() + "/playlist-" + id(2) + "-props.sqlite";
    ASSERT_TRUE(fs::exists(removed_items));
    ASSERT_TRUE(fs::exists(removed_props));
    // The kept playlist's identifier in lower case: a file under this name must not be taken for
    // an orphan.
    std::string lower = id(1);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Near misses that the clean-up must leave alone: a capital P, a foreign file, lower-case
    // digits, and files set aside as .bad. Three of them carry the removed playlist's identifier,
    // so matching on that alone would delete too much.
    const std::vector<std::string> stay = {
        "Playlist-" + id(2) + ".kblite", "notes.txt", "playlist-" + lower + ".kblite",
        "playlist-" + id(2) + "-props.sqlite.bad", "playlist-" + id(2) + ".kblite.bad"};
    for (const std::string& f : stay)
        write_bytes(folder() + "/" + f, "x");
    // A temporary file left by an interrupted rewrite goes along with its removed playlist.
    const std::string leftover = folder() + "/playlist-" + id(2) + ".kblite.new.tmp";
    write_bytes(leftover, "x");

    // All names using id(2) are built by now, because the position is no longer valid after this
    // call.
    ASSERT_TRUE(m.remove_playlists(zcl::bit_array_one(2)));
    settle();
    EXPECT_TRUE(fs::exists(removed_items)) << "removal itself deletes nothing";
    quit();
    EXPECT_FALSE(fs::exists(removed_items));
    EXPECT_FALSE(fs::exists(removed_props));
    EXPECT_FALSE(fs::exists(leftover));
    for (const std::string& f : stay)
        EXPECT_TRUE(fs::exists(folder() + "/" + f)) << f;
    EXPECT_TRUE(fs::exists(folder() + "/playlist-" + id(1) + ".kblite"));
    EXPECT_TRUE(fs::exists(folder() + "/index.txt"));
}

TEST_F(Store, ItemsAndFocusComeBackAfterARestart) {
    playlist_manager_impl& m = start();
    m.create_playlist("second", SIZE_MAX, SIZE_MAX);
    add(m, 1, {"file:///m/a.flac", "file:///m/b.flac", "file:///m/c.flac"});
    m.playlist_set_focus_item(1, 2);
    save_pending();

    playlist_manager_impl& again = start();
    EXPECT_EQ(items(1),
              (std::vector<std::string>{"file:///m/a.flac", "file:///m/b.flac", "file:///m/c.flac"}));
    EXPECT_EQ(again.playlist_get_focus_item(1), 2u);
    // The console is not cleared by a restart, so the count spans both starts: the first, with
    // nothing stored, must not have printed the line.
    EXPECT_EQ(console->count("Playlist #1 loaded in "), 1u);
}

TEST_F(Store, TheFocusMarkerRowFollowsTheFocus) {
    playlist_manager_impl& m = start();
    add(m, 0, {"file:///m/a.flac", "file:///m/b.flac"});
    m.playlist_set_focus_item(0, 1);
    save_pending();
    const std::string db = folder() + "/playlist-" + id(0) + "-props.sqlite";
    // The query helper joins columns with a bar, so this is the key "focus" with the value 1.
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT key, value FROM markers;"), "focus|1");
    // SIZE_MAX means no focus. It is stored by deleting the row, not by writing a special value.
    m.playlist_set_focus_item(0, SIZE_MAX);
    save_pending();
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT count(*) FROM markers;"), "0");
    // Position 0 is a real focus and needs its row; treating zero as "none" would fail here and
    // after the restart.
    m.playlist_set_focus_item(0, 0);
    save_pending();
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT key, value FROM markers;"), "focus|0");

    playlist_manager_impl& again = start();
    EXPECT_EQ(again.playlist_get_focus_item(0), 0u);
}

TEST_F(Store, AnUnreadableItemsFileIsSetAsideNotOverwritten) {
    playlist_manager_impl& m = start();
    m.get_playlist_count();
    settle();
    // A folder cannot be read as a file, whoever runs the test.
    const std::string items_file = folder() + "/playlist-" + id(0) + ".kblite";
    fs::create_directories(items_file);
    write_bytes(items_file + "/inside", "kept");

    playlist_manager_impl& again = start();
    EXPECT_EQ(again.playlist_get_item_count(0), 0u);
    EXPECT_EQ(console->count("could not be read"), 1u);
    // The whole folder was moved aside under the new name with its content, which frees the
    // original name for the next save.
    EXPECT_EQ(read_bytes(items_file + ".bad/inside"), "kept");
    add(again, 0, {"file:///m/a.flac"});
    save_pending();
    EXPECT_EQ(read_bytes(items_file), bom + "file:///m/a.flac\n");
}

// A playlist that never held items has no items file, so its absence is normal and, unlike an
// unreadable file, is not reported.
TEST_F(Store, AMissingItemsFileIsAnEmptyPlaylistWithoutAWord) {
    playlist_manager_impl& m = start();
    EXPECT_EQ(m.playlist_get_item_count(0), 0u);
    EXPECT_EQ(console->count("could not be read"), 0u);
}

TEST_F(Store, ItemLinesWithABadSubsongAreLeftOutOfTheLoadedPlaylist) {
    playlist_manager_impl& m = start();
    m.get_playlist_count();
    settle();
    // The field after the tab is the subsong, and "B" is not a usable one. That costs the playlist
    // this one line: the first item loads and the file is not set aside.
    write_bytes(folder() + "/playlist-" + id(0) + ".kblite", bom + "file:///m/a.flac\nfile:///m/b.flac\tB\n");
    start();
    EXPECT_EQ(items(0), (std::vector<std::string>{"file:///m/a.flac"}));
    EXPECT_EQ(console->count("left out"), 1u);
    EXPECT_FALSE(fs::exists(folder() + "/playlist-" + id(0) + ".kblite.bad"));
}

// The property database replaced by a folder, which no one can open as a
// database: saves fail until the folder goes.
TEST_F(Store, AFailedSaveIsReportedOnceAndTriedAgainInOrder) {
    playlist_manager_impl& m = start();
    add(m, 0, {"file:///m/a.flac", "file:///m/b.flac", "file:///m/c.flac"});
    save_pending();
    const std::string db = folder() + "/playlist-" + id(0) + "-props.sqlite";
    // The database is swapped for a folder while the manager runs, so the next save meets the
    // obstacle, not the loading.
    fs::remove(db);
    fs::create_directories(db);
    const std::string failed = "Playlist " + id(0) + ": saving its properties failed";

    m.playlist_set_focus_item(0, 1);
    save_pending();
    EXPECT_EQ(console->count(failed), 1u);
    EXPECT_EQ(timers->armed(), 1u) << "the failure arms the next save";

    // A second change while the first is still unsaved, so the retry has two focus values to bring
    // to disk.
    m.playlist_set_focus_item(0, 2);
    save_pending();
    EXPECT_EQ(console->count(failed), 1u) << "a failure that repeats is not reported again";
    EXPECT_EQ(timers->armed(), 1u);

    fs::remove_all(db);
    // No change is made after the folder goes; the timer armed by the last failure carries the
    // save. The result must be 2, the later value, and not the 1 that failed first.
    save_pending();
    EXPECT_EQ(sqltest::sqlite3Query(db, "SELECT value FROM markers WHERE key = 'focus';"), "2");
    EXPECT_EQ(timers->armed(), 0u);
}

TEST_F(Store, AtQuitASaveThatFailsIsGivenUpWithOneLine) {
    playlist_manager_impl& m = start();
    add(m, 0, {"file:///m/a.flac", "file:///m/b.flac"});
    save_pending();
    const std::string db = folder() + "/playlist-" + id(0) + "-props.sqlite";
    fs::remove(db);
    fs::create_directories(db);
    m.playlist_set_focus_item(0, 1);
    // This failure leaves a save armed, so the quit starts with a retry pending as well as the new
    // change below.
    save_pending();
    m.playlist_set_focus_item(0, 0);
    quit();
    // Runs what the jobs handed back during the quit, since a failure handled there could
    // otherwise arm another timer unnoticed.
    settle();
    EXPECT_EQ(console->count("Playlist " + id(0) + ": its latest changes could not be saved"), 1u);
    EXPECT_EQ(timers->armed(), 0u) << "nothing is tried again";
}

TEST_F(Store, AFailedItemsWriteMarksThePlaylistForTheNextSave) {
    playlist_manager_impl& m = start();
    add(m, 0, {"file:///m/a.flac"});
    const std::string items_file = folder() + "/playlist-" + id(0) + ".kblite";
    // The rewrite cannot replace a folder that holds something.
    fs::create_directories(items_file + "/x");
    // The save fails with the item change already taken from the timer, so the playlist has to be
    // marked as changed again or the item would be lost.
    save_pending();
    EXPECT_EQ(console->count("Playlist " + id(0) + ": saving its items failed"), 1u);
    fs::remove_all(items_file);
    // Nothing was edited since the failure, so a file written now proves that the mark was kept.
    save_pending();
    EXPECT_EQ(read_bytes(items_file), bom + "file:///m/a.flac\n");
}

} // namespace
