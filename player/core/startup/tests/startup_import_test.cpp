// The one-time import of an older profile's data at start-up, run on the
// real program in a sandbox: old playlist folders and index data written by
// the test, the migration recorded in config.sqlite, the old folders removed
// only once the import worked; and the first-run question on stdin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "player/core/tests/support/startup_test_support.h"
#include "player/playlists/store/tests/old_layouts_fixtures.h"

using namespace startup_test;
using namespace old_layouts;

namespace {

// Drives the start-up import through whole runs of the program. The fixture writes old-layout
// files into the sandbox profile, run_once starts and stops the program, and the checks read what
// is left on disk: the stored configuration version, the saved playlist index and the old folders.
// Files must be in place before run_once, as a migration already recorded stops a later import.
// The first-run tests use their own sandboxes, because they need a profile that does not exist
// yet.
class StartupImport : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(box.profile()); }

    void put(const std::string& name, const std::string& content) {
        const fs::path path = box.profile() + "/" + name;
        fs::create_directories(path.parent_path());
        write_file(path.string(), content);
    }
    // A layout 1.3 folder holding one playlist of one track.
    void put_v13(const std::string& folder, const std::string& playlist) {
        // The entry names "part", the file written next, so the two strings have to agree.
        put(folder + "/index.dat",
            bytes().guid(version_3).u32(1).u32(0).text("part").text(playlist).u32(0).u32(0).data);
        put(folder + "/part", kbl_of({"file:///music/" + playlist + ".flac"}));
    }
    bool has(const std::string& name) const { return fs::exists(box.profile() + "/" + name); }
    int64_t config_version() const { return stored_int(box.profile() + "/config.sqlite", "core.configVersion"); }
    std::string saved_playlists() const { return read_file(box.profile() + "/playlists-v2.0/index.txt"); }
    void run_once() {
        child c = box.start_instance();
        // Exit code 0 is required even when the import fails: a damaged old folder must not stop
        // the program from running. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        ASSERT_EQ(box.stop_instance(c), 0) << c.output();
    }

    sandbox box;
};

TEST_F(StartupImport, TheNewestOldPlaylistFolderIsImportedAndTheOldFoldersGo) {
    // Both folders are written in the same layout, so the folder name is what tells newer from
    // older.
    put_v13("playlists-v1.3", "newer");
    put_v13("playlists", "oldest");
    put("index-data/placeholder", "");
    run_once();
    EXPECT_EQ(config_version(), 2000);
    const std::string saved = saved_playlists();
    // The colon ties the match to the playlist's name; the track path holds "/newer.flac", which
    // does not match.
    EXPECT_NE(saved.find(":newer"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(":oldest"), std::string::npos) << saved;
    EXPECT_FALSE(has("playlists-v1.3"));
    EXPECT_FALSE(has("playlists"));
    EXPECT_TRUE(has("index-data")) << "the index data stays";
}

TEST_F(StartupImport, IndexDataAloneRunsTheJobAndNothingOldRecordsTheMigration) {
    put("index-data/placeholder", "");
    run_once();
    EXPECT_EQ(config_version(), 2000);

    // A second sandbox, because the fixture's own has already been migrated and had its profile
    // folder made in advance.
    sandbox fresh;
    child c = fresh.start_instance();
    ASSERT_EQ(fresh.stop_instance(c), 0);
    EXPECT_EQ(stored_int(fresh.profile() + "/config.sqlite", "core.configVersion"), 2000);
}

TEST_F(StartupImport, AFailedImportKeepsTheOldFoldersAndIsTriedAgain) {
    // The index exists, so there is something to import, but its 64 bytes of "x" are no readable
    // index.
    put("playlists-v1.3/index.dat", std::string(64, 'x'));
    run_once();
    // The version stays at -1 after a failure, which leaves the next start free to try again.
    EXPECT_EQ(config_version(), -1);
    EXPECT_TRUE(has("playlists-v1.3/index.dat"));

    // Replaces the damaged index in the same folder, so the second run can succeed where the first
    // failed.
    put_v13("playlists-v1.3", "repaired");
    run_once();
    EXPECT_EQ(config_version(), 2000);
    EXPECT_NE(saved_playlists().find(":repaired"), std::string::npos);
    EXPECT_FALSE(has("playlists-v1.3"));
}

TEST_F(StartupImport, AMigratedProfileIsNotImportedAgain) {
    // With nothing old present this run still records the migration, so the folder added next
    // comes too late.
    run_once();
    put_v13("playlists-v1.3", "late");
    run_once();
    EXPECT_EQ(saved_playlists().find(":late"), std::string::npos);
    // A folder that was not imported is not deleted either.
    EXPECT_TRUE(has("playlists-v1.3"));
}

// Waits up to ten seconds for a locked database. Errors go into the same output file, and a
// failing command gives "<failed>", which cannot be mistaken for an empty result.
std::string sqlite3_query(const std::string& file, const std::string& sql) {
    const std::string out = file + ".out";
    const std::string command = "sqlite3 -cmd '.timeout 10000' '" + file + "' \"" + sql + "\" > '" + out + "' 2>&1";
    if (std::system(command.c_str()) != 0) return "<failed>";
    return read_file(out);
}

TEST_F(StartupImport, PlaylistReferencesToMp4ChaptersAreReadAgain) {
    // An M4A of two chapters, the same file as an M4B, and one more copy
    // that the playlist refers to as a whole (subsong 0).
    write_file(box.work + "/chapters.txt", ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
    // Sound comes from the first input and chapters from the second. At a time base of 1/1000 the
    // marks 0, 1000 and 2000 give two chapters of one second, filling the two-second tone. The
    // copies are byte for byte the same, so book.m4a and book.m4b differ only in extension.
    ASSERT_EQ(std::system(("cd '" + box.work + "' && ffmpeg -v error -f lavfi -i sine=d=2 -i chapters.txt "
                           "-map 0 -map_chapters 1 -c:a aac book.m4a && cp book.m4a book.m4b && cp book.m4a whole.m4a")
                              .c_str()),
              0);
    const std::string base = "file://" + box.work + "/";
    put("playlists-v1.3/index.dat",
        bytes().guid(version_3).u32(1).u32(0).text("part").text("books").u32(0).u32(0).data);
    put("playlists-v1.3/part", kbl_of_tracks({{base + "book.m4a", 1}, {base + "book.m4b", 1}, {base + "whole.m4a", 0}}));
    run_once();
    // The number before "+" is the subsong. The playlist refers to book.m4a at 1 and the expected
    // row is 2, so the old chapter reference moves up by one; the M4B at 1 and the whole file at 0
    // must yield no such row.
    const std::string rows = sqlite3_query(box.profile() + "/metadb.sqlite",
                                           "SELECT name FROM metadb WHERE name LIKE '2+%' ORDER BY name");
    EXPECT_EQ(rows, "2+" + base + "book.m4a\n") << "only the chapter reference of the M4A is read again";
}

// Must match the printed text: the checks that the question is absent would pass unnoticed if the
// wording changed, and the checks that it is present guard against that.
constexpr const char* kQuestion = "Welcome to tamberlyne 2.0";

TEST(StartupFirstRun, AFreshProfileBesideAnOlderOneAsksOnce) {
    struct answer {
        const char* text;
        bool imported;
    };
    for (const answer& a : {answer{"i\n", true}, answer{"f\n", false}}) {
        sandbox box;
        const std::string old_profile = box.config + "/tamberlyne";
        fs::create_directories(old_profile);
        write_file(old_profile + "/old-settings.txt", "kept");

        child first = box.start();
        first.send_stdin(a.text);
        // The answer is sent before this wait, since start-up cannot finish while the question is
        // open.
        ASSERT_TRUE(wait_until([&] { return box.log_has("Startup time"); })) << first.output();
        EXPECT_EQ(box.stop_instance(first), 0);
        EXPECT_NE(first.output().find(kQuestion), std::string::npos);
        EXPECT_EQ(fs::exists(box.profile() + "/old-settings.txt"), a.imported) << a.text;
        EXPECT_EQ(read_file(old_profile + "/old-settings.txt"), "kept") << "the old profile is only read";

        child second = box.start_instance();
        EXPECT_EQ(box.stop_instance(second), 0);
        EXPECT_EQ(second.output().find(kQuestion), std::string::npos) << "asked once";
    }
}

TEST(StartupFirstRun, QuietModeNeverAsksAndAnUnansweredQuestionAsksAgain) {
    sandbox box;
    fs::create_directories(box.config + "/tamberlyne");
    child quiet = box.start({"/quiet"});
    EXPECT_EQ(quiet.exit_code(), 0);
    EXPECT_EQ(quiet.output().find(kQuestion), std::string::npos);
    // No profile may be left here, or the next start would no longer count as a first run.
    EXPECT_FALSE(fs::exists(box.profile()));

    child closed = box.start();
    closed.close_stdin(); // the question is closed
    EXPECT_EQ(closed.exit_code(), 0);
    EXPECT_NE(closed.output().find(kQuestion), std::string::npos);
    EXPECT_FALSE(fs::exists(box.profile())) << "the next start asks again";
}

} // namespace
