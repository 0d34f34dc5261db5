// "/garbage-collect" handed to a running program by a second start trims the
// track database of the profile: rows of tracks nothing holds go, the rows of
// the playlist's tracks stay. The file is seeded and read with sqlite3.
#include <gtest/gtest.h>

#include <string>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

std::string sqlite3(const std::string& file, const std::string& sql) {
    const std::string out = file + ".out";
    const std::string command =
        "sqlite3 -cmd '.timeout 10000' '" + file + "' \"" + sql + "\" > '" + out + "' 2>&1";
    if (std::system(command.c_str()) != 0) return "<failed>";
    return read_file(out);
}

TEST(StartupGarbageCollect, SecondStartTrimsUnheldRowsAndKeepsThePlaylists) {
    sandbox box;
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 '" + box.work + "/a.flac' synth 0.2 sine 440").c_str()), 0);
    child first = box.start_instance();
    EXPECT_EQ(box.start({"/add", "a.flac"}).exit_code(), 0);
    const std::string track = "0+file://" + box.work + "/a.flac";
    ASSERT_TRUE(wait_until(
        [&] { return box.log_has("Command line files (enqueue): file://" + box.work + "/a.flac"); }));
    // The added track's info reaches the track database.
    const std::string db = box.profile() + "/metadb.sqlite";
    ASSERT_TRUE(wait_until([&] {
        return sqlite3(db, "SELECT COUNT(*) FROM metadb WHERE name = '" + track + "'") == "1\n";
    })) << sqlite3(db, "SELECT name FROM metadb");

    EXPECT_EQ(sqlite3(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50) "
                          "INSERT INTO metadb (name) SELECT '0+file:///gone/' || x || '.flac' FROM n"),
              "");
    EXPECT_EQ(box.start({"/garbage-collect"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] {
        return box.log_has("metadb garbage collect: trimmed 50 records out of 51 in ");
    })) << box.log();
    EXPECT_EQ(sqlite3(db, "SELECT name FROM metadb"), track + "\n");
    EXPECT_EQ(box.stop_instance(first), 0);
}

} // namespace
