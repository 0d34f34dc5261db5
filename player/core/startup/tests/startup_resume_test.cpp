// The program resumes what it played at the last exit: the real binary in a
// sandbox whose profile holds one playlist of two WAV files made by sox, the
// resume setting and a saved playback state, playing to the null output. The
// probe component writes every play event into the crash log.
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/startup_test_support.h"
#include "sdk/config/cfg_var.h"

using namespace startup_test;

namespace {

// The settings and state the tests write or read back. All but null_output serve as store keys
// through key(); null_output is stored as text, as the value of the output mode.
constexpr GUID resume_setting = {
    0xF29A91D8, 0x702A, 0x4E14, {0x96, 0xAA, 0xF6, 0x34, 0x6E, 0x65, 0x05, 0x73}};
constexpr GUID resume_position = {
    0xDCE8F400, 0xA5B0, 0x4B3E, {0xA0, 0x53, 0x8D, 0xCB, 0x0B, 0x0F, 0xBC, 0xB2}};
constexpr GUID resume_item = {0x2E2E55DA, 0xD239, 0x4B83, {0x87, 0xA9, 0xE4, 0x3F, 0x58, 0x4E, 0x67, 0xF4}};
constexpr GUID resume_playlist = {
    0x15DAAA99, 0xF433, 0x40BA, {0x8B, 0x87, 0x1B, 0x89, 0x6A, 0x52, 0x3C, 0x60}};
constexpr GUID resume_paused = {0xA35D9B94, 0xD24D, 0x4215, {0xBF, 0x32, 0x7D, 0xF2, 0xB4, 0x02, 0x4F, 0x4E}};
constexpr GUID stopped_cursor = {
    0x3BA5EA31, 0x2A96, 0x4BEB, {0xBC, 0x90, 0xFD, 0xEF, 0x59, 0xF9, 0xA5, 0x97}};
constexpr GUID null_output = {0xEEEB07DE, 0xC2C8, 0x44C2, {0x98, 0x5C, 0xC8, 0x58, 0x56, 0xD9, 0x6D, 0xA1}};

// Returns a string by value, so callers use key(...).c_str() only inside the call that takes it; a
// kept pointer would dangle once the full expression ends.
std::string key(const GUID& guid) {
    return cfg_var_store_key(guid);
}

// What the saved state says.
struct saved_state {
    // The tests fill this by position, so the field order matters: {0, 1, 1.5, false} sets
    // playlist, item, position and paused and leaves cursor at 1. The item counts from zero, so 1
    // is the second track.
    int64_t playlist = 0;
    int64_t item = 1;
    double position = 1.5;
    bool paused = false;
    int64_t cursor = 1;
};

// Whether first comes somewhere before second.
bool after_each_other(const std::vector<std::string>& events, const std::string& first,
                      const std::string& second) {
    // Compares whole events, not parts of them. The search for second starts at the first match of
    // first, so a second that stands only before it does not count.
    const auto a = std::find(events.begin(), events.end(), first);
    return a != events.end() && std::find(a, events.end(), second) != events.end();
}

class StartupResume : public ::testing::Test {
protected:
    StartupResume() {
        fs::create_directories(box.profile() + "/playlists-v2.0");
        for (const char* name : {"one.wav", "two.wav"}) {
            const std::string path = box.work + "/" + name;
            // Twelve seconds leave room for the runs that start at 1.5 and wait for second 3 while
            // the track is still playing. The path is quoted for the shell, and sox's messages are
            // dropped, so the exit status alone tells of a failure.
            const std::string command =
                "sox -n -r 44100 -c 2 -b 16 \"" + path + "\" synth 12 sine 440 2>/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed to make the test files";
            tracks.push_back("file://" + path);
        }
        // The id ties the index entry to the playlist's file name, so both must use the same text.
        const std::string id = "5F1B8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B";
        // The byte order mark stays a literal of its own: a hex escape takes in every hex digit
        // after it, so the 5 that starts the id would otherwise become part of the last escape.
        write_file(box.profile() + "/playlists-v2.0/index.txt", "\xEF\xBB\xBF" + id + ":Default\r\n");
        write_file(box.profile() + "/playlists-v2.0/playlist-" + id + ".kblite",
                   "\xEF\xBB\xBF" + tracks[0] + "\n" + tracks[1] + "\n");
    }

    // Opens the profile's configuration store, as the program does, while
    // the program is not running.
    void configure(const std::function<void(config_store_impl&)>& fn) {
        config_store_impl::options options;
        options.folder = box.profile();
        // Runs posted work at once on the calling thread, as no main loop exists here to run it
        // later.
        options.poster = [](std::function<void()> f) { f(); };
        service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
        fn(*store);
        store->shutdown();
    }

    // Writes every key on each call, so nothing a former run saved shows through. The resume
    // setting is an argument of its own because it is not part of the state that stored() reads
    // back.
    void save(const saved_state& state, int64_t resume = 1) {
        configure([&](config_store_impl& store) {
            store.setConfigString("core.output.mode", zcl::guid_to_text(null_output).c_str());
            store.setConfigInt(key(resume_setting).c_str(), resume);
            store.setConfigInt(key(resume_playlist).c_str(), state.playlist);
            store.setConfigInt(key(resume_item).c_str(), state.item);
            store.setConfigFloat(key(resume_position).c_str(), state.position);
            store.setConfigInt(key(resume_paused).c_str(), state.paused ? 1 : 0);
            store.setConfigInt(key(stopped_cursor).c_str(), state.cursor);
        });
    }

    // The fallback -7 is a value no test saves, so a missing number cannot pass for a stored one.
    saved_state stored() {
        saved_state state;
        configure([&](config_store_impl& store) {
            state.playlist = store.getConfigInt(key(resume_playlist).c_str(), -7);
            state.item = store.getConfigInt(key(resume_item).c_str(), -7);
            state.position = store.getConfigFloat(key(resume_position).c_str(), -7);
            state.paused = store.getConfigInt(key(resume_paused).c_str(), 0) != 0;
            state.cursor = store.getConfigInt(key(stopped_cursor).c_str(), -7);
        });
        return state;
    }

    // The probe's play lines of the crash log from offset on, without the
    // time events.
    std::vector<std::string> play_events(std::size_t from = 0) {
        // An offset equal to the log's length gives an empty list; a larger one would make substr
        // throw.
        std::vector<std::string> out;
        std::istringstream in(box.log().substr(from));
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("probe play: ");
            if (at == std::string::npos || line.find("probe play: time") != std::string::npos) continue;
            // 12 is the length of "probe play: ", so a line ending in "probe play: seek 1.5"
            // yields "seek 1.5".
            out.push_back(line.substr(at + 12));
        }
        return out;
    }
    bool log_has_from(std::size_t from, const std::string& text) {
        return box.log().find(text, from) != std::string::npos;
    }

    // One sandbox serves all runs of a test, so the log and profile carry over from one start to
    // the next.
    sandbox box;
    // In playlist order, so saved_state::item is an index into it.
    std::vector<std::string> tracks;
};

TEST_F(StartupResume, APlainStartResumesTheSavedItemAtItsPosition) {
    // The second item and a position other than zero tell a resume from a start at the beginning.
    save({0, 1, 1.5, false});
    child c = box.start_instance();
    ASSERT_TRUE(wait_until([&] { return log_has_from(0, "probe play: time 2"); })) << c.output();
    const std::vector<std::string> events = play_events();
    // Guards the access to events[0] below.
    ASSERT_GE(events.size(), 4u) << c.output();
    // Started paused for the seek, unpaused since the state was not paused;
    // the position is announced after its track.
    EXPECT_EQ(events[0], "starting 6 paused");
    EXPECT_EQ(after_each_other(events, "new track " + tracks[1], "seek 1.5"), true) << events.size();
    EXPECT_EQ(std::count(events.begin(), events.end(), "pause 0"), 1);

    // Exit while it plays: the new position is saved and the next start
    // resumes there.
    ASSERT_TRUE(wait_until([&] { return log_has_from(0, "probe play: time 3"); })) << c.output();
    EXPECT_EQ(box.stop_instance(c), 0) << c.output();
    EXPECT_TRUE(box.log_has("probe play: stop 3"));
    const saved_state after = stored();
    EXPECT_EQ(after.playlist, 0);
    EXPECT_EQ(after.item, 1);
    // Only a lower bound, since the exact position depends on when the stop takes effect after
    // second 3.
    EXPECT_GE(after.position, 3.0);
    EXPECT_FALSE(after.paused);

    // Without this offset the first run's event for the same track would count for the second run.
    const std::size_t before = box.log().size();
    child again = box.start_instance();
    char seek[64];
    // %g keeps six significant digits, so 3.141592 is looked for as "seek 3.14159" and 3.0 as
    // "seek 3".
    std::snprintf(seek, sizeof(seek), "seek %g", after.position);
    ASSERT_TRUE(wait_until([&] {
        return after_each_other(play_events(before), "new track " + tracks[1], seek);
    })) << again.output();
    EXPECT_EQ(box.stop_instance(again), 0) << again.output();

    // The first level starts after the background tasks' scope, and the
    // second level's end is the first of the exit.
    const std::vector<std::string> lines = box.log_lines();
    // Both lists cover the two runs in log order, so the first match and front() below speak of
    // the first run.
    std::vector<std::string> started, ended;
    for (const std::string& line : lines) {
        if (line.find("Scope started: ") != std::string::npos)
            started.push_back(line.substr(line.find(": ") + 2));
        if (line.find("Scope ending: ") != std::string::npos)
            ended.push_back(line.substr(line.find(": ") + 2));
    }
    const auto level1 = std::find(started.begin(), started.end(), "playback_control_init_level1_scope");
    ASSERT_NE(level1, started.end());
    // Makes level1 - 1 below a valid element.
    ASSERT_NE(level1, started.begin());
    EXPECT_EQ(*(level1 - 1), "async_task_kill_scope");
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.front(), "playback_control_init_level2_scope");
}

TEST_F(StartupResume, APausedStateResumesPaused) {
    save({0, 1, 1.5, true});
    child c = box.start_instance();
    // Waits for the seek rather than a time event, as a paused track does not advance.
    ASSERT_TRUE(wait_until([&] {
        return after_each_other(play_events(), "new track " + tracks[1], "seek 1.5");
    })) << c.output();
    EXPECT_EQ(play_events().front(), "starting 6 paused");
    EXPECT_EQ(box.stop_instance(c), 0) << c.output();
    // Never unpaused; what was saved at the exit is still paused there.
    const std::vector<std::string> events = play_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "pause 0"), 0);
    const saved_state after = stored();
    EXPECT_TRUE(after.paused);
    // The position has not moved while paused, and 1.5 is exact in binary.
    EXPECT_DOUBLE_EQ(after.position, 1.5);
}

TEST_F(StartupResume, NothingResumesWhenNotAllowedOrTheStateIsStale) {
    struct row {
        const char* name;
        std::vector<std::string> arguments;
        saved_state state;
        int64_t setting;
    };
    // Each row changes one thing in the setup that resumes in the first test. Item 2, for example,
    // is just past the end, as the playlist holds items 0 and 1.
    const row rows[] = {
        {"noresume", {"/noresume"}, {0, 1, 1.5, false}, 1},
        {"safe mode", {"/safe"}, {0, 1, 1.5, false}, 1},
        {"setting off", {}, {0, 1, 1.5, false}, 0},
        {"item beyond the end", {}, {0, 2, 1.5, false}, 1},
        {"negative position", {}, {0, 1, -1.0, false}, 1},
    };
    for (const row& r : rows) {
        // The rows share one sandbox, and the previous run's exit has saved its own state, so each
        // row writes its state anew.
        save(r.state, r.setting);
        const std::size_t before = box.log().size();
        child c = box.start_instance(r.arguments);
        EXPECT_EQ(box.stop_instance(c), 0) << r.name << c.output();
        const std::vector<std::string> events = play_events(before);
        EXPECT_EQ(std::count(events.begin(), events.end(), "starting 6 paused"), 0) << r.name;
        EXPECT_EQ(std::count(events.begin(), events.end(), "seek 1.5"), 0) << r.name;
        // The cursor went back where it stood, and the exit saved it again.
        EXPECT_EQ(stored().cursor, 1) << r.name;
    }
}

TEST_F(StartupResume, AQuietRunNeitherResumesNorSaves) {
    save({0, 1, 1.5, true});
    // This run ends by itself, so the test takes its exit code without stop_instance().
    child c = box.start({"/quiet"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
    EXPECT_TRUE(play_events().empty());
    const saved_state after = stored();
    EXPECT_EQ(after.item, 1);
    EXPECT_DOUBLE_EQ(after.position, 1.5);
}

} // namespace
