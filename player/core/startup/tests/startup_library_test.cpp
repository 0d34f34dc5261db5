// The media library in the real program: its start-up scope, the content
// stores made for configured folders, the clean-up of stores no folder uses,
// and quiet and safe mode leaving the library alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "player/core/tests/support/startup_test_support.h"
#include "sdk/testing/md5_oracle.h"

using namespace startup_test;

namespace {

std::string u32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string text32(const std::string& text) {
    return u32(static_cast<uint32_t>(text.size())) + text;
}

std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::size_t at = line.find(text);
        if (at != std::string::npos) out.push_back(line.substr(at + text.size()));
    }
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class StartupLibrary : public ::testing::Test {
protected:
    std::string library() const { return box.profile() + "/library-v2.0"; }
    // A profile whose library watches a folder that does not exist, with a
    // store left over from a folder no longer configured and one whose name
    // differs from the configured folder's only in case.
    void prepare_profile() {
        fs::create_directories(library());
        write_file(library() + "/folders", u32(1) + text32(missing) + u32(0));
        write_file(library() + "/filters", text32("*") + text32("*.CUE"));
        fs::create_directories(library() + "/DEADBEEF01/inner");
        write_file(library() + "/DEADBEEF01/content.sqlite", "x");
        fs::create_directories(library() + "/" + lower(store));
    }

    sandbox box{false};
    const std::string missing = "file:///nonexistent-tamberlyne-test/music/";
    const std::string store = tam_testing::python_store_name("/nonexistent-tamberlyne-test/music/");
};

TEST_F(StartupLibrary, MissingWatchedFolderStartsAndStopsCleanly) {
    prepare_profile();
    ASSERT_NE(store, lower(store)) << "the name needs letters to show the case rule";
    child c = box.start({"/exit"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
    EXPECT_FALSE(fs::exists(box.profile() + "/running")) << "the lock goes with a clean exit";

    // The configured folder got its store; the stale one went at quit; a
    // name differing only in case counts as the configured folder's.
    EXPECT_EQ(subfolders(library()), sorted({store, lower(store)}));

    const std::vector<std::string> started = lines_with(box.log_lines(), "Scope started: ");
    const auto at = std::find(started.begin(), started.end(), "library_init_scope");
    ASSERT_NE(at, started.end());
    ASSERT_GE(at - started.begin(), 2);
    // Playback's first level comes between the background tasks and the
    // library.
    EXPECT_EQ(*(at - 1), "playback_control_init_level1_scope");
    EXPECT_EQ(*(at - 2), "async_task_kill_scope");
    const std::vector<std::string> ended = lines_with(box.log_lines(), "Scope ending: ");
    EXPECT_NE(std::find(ended.begin(), ended.end(), "library_init_scope"), ended.end());
}

TEST_F(StartupLibrary, FreshProfileWatchesOneFolder) {
    child c = box.start({"/exit"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
    // The Music folder's store; the configuration itself is written only
    // when the user changes it.
    EXPECT_EQ(subfolders(library()).size(), 1u);
    EXPECT_FALSE(fs::exists(library() + "/folders"));
}

TEST_F(StartupLibrary, DamagedConfigurationFallsBackToTheDefaults) {
    fs::create_directories(library());
    // A count that promises four billion folders, and nothing after it.
    write_file(library() + "/folders", u32(0xFFFFFFFF));
    write_file(library() + "/filters", text32("*"));
    child c = box.start({"/exit"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
    // The defaults watch the Music folder, so its store is the one made.
    EXPECT_EQ(subfolders(library()).size(), 1u);
    EXPECT_EQ(read_file(library() + "/folders"), u32(0xFFFFFFFF)) << "loading never writes";
}

TEST_F(StartupLibrary, QuietAndSafeModeLeaveTheLibraryAlone) {
    {
        child c = box.start({"/quiet"});
        EXPECT_EQ(c.exit_code(), 0) << c.output();
        EXPECT_FALSE(fs::exists(library()));
    }
    {
        child c = box.start({"/safe", "/exit"});
        EXPECT_EQ(c.exit_code(), 0) << c.output();
        EXPECT_FALSE(fs::exists(library()));
    }
    // With the configuration never loaded, the clean-up removes nothing.
    prepare_profile();
    child c = box.start({"/quiet"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
    EXPECT_EQ(subfolders(library()), sorted({"DEADBEEF01", lower(store)}));
}

} // namespace
