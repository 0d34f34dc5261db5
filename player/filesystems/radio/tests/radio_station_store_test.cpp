/*
 * Drives a station store against a real SQLite file in a new temporary folder and reads the result
 * back by running SQL on the path, so the checks see what reached the file and not what the store
 * remembers. The fixture turns station recording on before each test and off again after it. The
 * last test also needs a second process to hold a database lock and a console that collects the
 * printed lines.
 */
#include "player/filesystems/radio/radio_station_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/console.h"
#include "sdk/metadb/file_info.h"

namespace {

using tlyn_radio::radio_station_store;

const bool registered = nettest::registerStore();

// A null argument leaves its field unset, so a test can tell a missing bitrate from a bitrate of
// "0".
file_info_impl stream(const char* title, const char* codec, const char* bitrate) {
    file_info_impl info;
    if (title) info.replace_meta_field("title", title);
    if (codec) info.replace_info_field("codec", codec);
    if (bitrate) info.replace_info_field("bitrate", bitrate);
    return info;
}

class RadioStore : public ::testing::Test {
protected:
    void SetUp() override { nettest::setBool("radio.trackPlaying", true); }
    void TearDown() override { nettest::setBool("radio.trackPlaying", false); }
    // Sorted by URL so the text does not depend on insertion order. NULL prints as nothing, so a
    // line that ends in a bar belongs to a station with no saved place.
    std::string rows() {
        return sqltest::sqlite3Query(path,
                                     "SELECT name, URL, codec, bitrate, user_order FROM radio ORDER BY URL;");
    }

    // Must stay above path, whose initialiser reads it.
    kvtest::tempFolder folder;
    std::string path = folder / "radio.sqlite";
};

TEST_F(RadioStore, CreatesTheTableAsDocumented) {
    radio_station_store store(path, false);
    store.open();
    EXPECT_EQ(
        sqltest::sqlite3Query(path, "SELECT sql FROM sqlite_master WHERE name = 'radio';"),
        "CREATE TABLE radio (name TEXT NOT NULL, URL TEXT PRIMARY KEY, codec TEXT, bitrate INTEGER NOT NULL "
        "DEFAULT 0, user_order INTEGER)");
}

TEST_F(RadioStore, APlayedStationKeepsItsFirstNameAndGainsOnlyAMissingBitrate) {
    radio_station_store store(path, false);
    // The result tells whether a row was written: the first add inserts, the second has nothing to
    // add, the third fills the missing bitrate with 128, and the fourth finds 128 there and leaves
    // it.
    EXPECT_TRUE(store.add_station("http://s/1", stream("First", "audio/mpeg", nullptr), false));
    EXPECT_FALSE(store.add_station("http://s/1", stream("Second", "audio/aac", nullptr), false));
    EXPECT_TRUE(store.add_station("http://s/1", stream("Third", nullptr, "128"), false));
    EXPECT_FALSE(store.add_station("http://s/1", stream("Fourth", nullptr, "256"), false));
    EXPECT_TRUE(store.add_station("http://s/2", stream(nullptr, "audio/x-flac", "0"), false));
    EXPECT_EQ(rows(), "First|http://s/1|MP3|128|\nuntitled|http://s/2|FLAC|0|");
}

TEST_F(RadioStore, TheSettingStopsRecordingButNotTheUsersChoice) {
    nettest::setBool("radio.trackPlaying", false);
    radio_station_store store(path, false);
    EXPECT_FALSE(store.add_station("http://s/1", stream("Played", "audio/mpeg", "64"), false));
    store.open();
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(store.add_station("http://s/1", stream("Chosen", "audio/ogg", "96"), true));
    // Gives the row a user_order, so the empty last column below proves that the second forced add
    // cleared it.
    store.save_order(store.list());
    EXPECT_TRUE(store.add_station("http://s/1", stream("Chosen again", "opus", "112"), true));
    EXPECT_EQ(rows(), "Chosen again|http://s/1|Opus|112|") << "a forced add replaces the row and its place";
}

TEST_F(RadioStore, LaterStationsComeBeforeTheOrderedOnesSortedByName) {
    radio_station_store store(path, false);
    store.add_station("http://s/b", stream("B", nullptr, nullptr), false);
    store.add_station("http://s/a", stream("A", nullptr, nullptr), false);
    auto ordered = store.list();
    std::swap(ordered[0], ordered[1]); // the user puts B first
    store.save_order(ordered);
    // Z goes in before Y, so the expected Y, Z cannot come from insertion order. Neither has a
    // saved place, and both precede the saved B, A.
    store.add_station("http://s/z", stream("Z", nullptr, nullptr), false);
    store.add_station("http://s/y", stream("Y", nullptr, nullptr), false);
    std::vector<std::string> names;
    for (const auto& station : store.list())
        names.push_back(station.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "Z", "B", "A"}));
}

TEST_F(RadioStore, DeletingByNameTakesEveryStationOfThatName) {
    radio_station_store store(path, false);
    store.add_station("http://s/1", stream(nullptr, nullptr, nullptr), false);
    store.add_station("http://s/2", stream(nullptr, nullptr, nullptr), false);
    store.add_station("http://s/3", stream("Kept", nullptr, nullptr), false);
    store.add_station("http://s/4", stream("Gone", nullptr, nullptr), false);
    // Names first, then URLs: the name matches two rows and the URL one, which leaves one of the
    // four.
    store.remove({"untitled"}, {"http://s/4"});
    EXPECT_EQ(rows(), "Kept|http://s/3||0|");
}

TEST_F(RadioStore, OlderFilesGainTheMissingColumns) {
    sqltest::sqlite3Query(path, "CREATE TABLE radio (name TEXT NOT NULL, URL TEXT PRIMARY KEY, codec TEXT); "
                                "INSERT INTO radio VALUES ('Old', 'http://s/old', 'MP3');");
    radio_station_store store(path, false);
    // No open() is called here, so a plain listing has to be enough to get bitrate and user_order
    // added.
    const auto stations = store.list();
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].bitrate, 0);
    EXPECT_EQ(rows(), "Old|http://s/old|MP3|0|");
}

TEST_F(RadioStore, ADamagedFileIsSetAsideAfterAnUncleanExit) {
    std::string junk(8192, 'x');
    // The explicit length of 16 keeps the NUL that ends the SQLite magic. The file looks like a
    // database by its first bytes, while the rest is nonsense.
    junk.replace(0, 16, std::string("SQLite format 3\0", 16));
    kvtest::writeFile(path, junk);
    radio_station_store store(path, true);
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(kvtest::readFile(path + ".bad"), junk);
}

service_factory_single_t<nettest::capturedConsole, console_sink> g_console;

TEST_F(RadioStore, ACommitThatFailsBusyIsLoggedAndTheNextWriteCommits) {
    services_available = true;
    radio_station_store store(path, false);
    store.open();
    // Empties the capture, so the one line expected below comes from the failed commit.
    g_console.get_static_instance().take();
    {
        // sqlite3 holds a read transaction, so the commit cannot take its lock.
        kvtest::childProcess reader({"sqlite3", path}, folder / "reader.out");
        // BEGIN alone takes no lock in SQLite; the SELECT does, and its output proves that the
        // lock is held before the add starts.
        reader.writeInput("BEGIN; SELECT 'holding', COUNT(*) FROM radio;\n");
        ASSERT_TRUE(reader.waitForOutput("holding"));
        store.add_station("http://s/lost", stream("Lost", nullptr, nullptr), true);
    } // the reader ends here and lets go of its lock
    // The line is printed from a helper thread.
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
        lines = g_console.get_static_instance().take();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Commit failed"), std::string::npos) << lines[0];
    store.add_station("http://s/kept", stream("Kept", nullptr, nullptr), true);
    // Lost must be absent: the failed write is not carried into the next commit.
    EXPECT_EQ(rows(), "Kept|http://s/kept||0|");
}

} // namespace
