#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/core/system/disk_wakeup.h"
#include "sdk/service/console.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/test_core_api.h"

namespace fs = std::filesystem;
using tlyn_core::disk_wakeup;

namespace {

// A folder under the temporary folder, removed at the end.
struct temp_dir {
    temp_dir() {
        std::string pattern = disk_wakeup::system_temp_folder() + "/disk-wakeup-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

class DiskWakeup : public ::testing::Test {
protected:
    DiskWakeup() {
        services_available = true;
        core.add(console_sink::class_guid, &console);
        fs::create_directories(music.path + "/album");
        std::ofstream(track_path) << "audio";
        track = "file://" + track_path;
    }
    ~DiskWakeup() override { core.clear(); }

    disk_wakeup make(std::string temp_folder) {
        disk_wakeup::hooks h;
        h.now = [this] { return now; };
        h.enabled = [this] { return enabled; };
        h.now_playing = [this](std::string& out) {
            out = track;
            return !track.empty();
        };
        h.temp_folder = [temp_folder] { return temp_folder; };
        return disk_wakeup(h);
    }
    // The lines since the last call, with the marker's folder shortened to
    // "TMP".
    std::vector<std::string> lines() {
        std::vector<std::string> out = console.take();
        for (std::string& line : out)
            if (std::size_t at = line.find(tmp.path); at != std::string::npos) line.replace(at, tmp.path.size(), "TMP");
        return out;
    }

    tam_testing::scoped_test_core_api core;
    service_impl_single_t<tam_testing::captured_console> console;
    temp_dir tmp, music;
    const std::string track_path = music.path + "/album/song.flac";
    const std::string marker = tmp.path + "/" + tlyn_core::disk_wakeup_marker;
    std::string track;
    uint64_t now = 1000000;
    bool enabled = true;
};

const std::vector<std::string> woken_in_tmp = {
    "Waking up the disk by reading the marker file: TMP/.{A53AE67A-5343-4E7C-9C19-63BC430EA8C7}",
    "Read the marker file: TMP/.{A53AE67A-5343-4E7C-9C19-63BC430EA8C7}"};

TEST_F(DiskWakeup, ATrackOnTheTemporaryFoldersFileSystemWakesItThroughThatFolderOncePerMinute) {
    disk_wakeup wakeup = make(tmp.path);
    wakeup.on_playback_time();
    EXPECT_EQ(lines(), woken_in_tmp);
    EXPECT_FALSE(fs::exists(marker));

    for (uint64_t step : {1000, 30000, 59000}) {
        now = 1000000 + step;
        wakeup.on_playback_time();
        EXPECT_TRUE(lines().empty()) << step;
    }
    now = 1000000 + 60000;
    wakeup.on_playback_time();
    EXPECT_TRUE(lines().empty());
    now = 1000000 + 60001;
    wakeup.on_playback_time();
    EXPECT_EQ(lines(), woken_in_tmp);
}

TEST_F(DiskWakeup, AnotherSchemeTouchesNothingButStartsTheWait) {
    disk_wakeup wakeup = make(tmp.path);
    track = "http://127.0.0.1:9/stream";
    wakeup.on_playback_time();
    EXPECT_TRUE(lines().empty());
    // A local track within the minute still waits.
    track = "file://" + track_path;
    now += 30000;
    wakeup.on_playback_time();
    EXPECT_TRUE(lines().empty());
    now += 30001;
    wakeup.on_playback_time();
    EXPECT_EQ(lines(), woken_in_tmp);
}

TEST_F(DiskWakeup, OffOrNothingPlayingWritesNothing) {
    disk_wakeup wakeup = make(tmp.path);
    enabled = false;
    wakeup.on_playback_time();
    EXPECT_TRUE(lines().empty());
    // Nothing playing starts no wait: the next event tries again.
    enabled = true;
    track.clear();
    wakeup.on_playback_time();
    EXPECT_TRUE(lines().empty());
    track = "file://" + track_path;
    wakeup.on_playback_time();
    EXPECT_EQ(lines(), woken_in_tmp);
}

TEST_F(DiskWakeup, AMarkerAlreadyThereGivesTheFirstLineOnlyAndIsLeftAlone) {
    std::ofstream(marker) << "left over";
    disk_wakeup wakeup = make(tmp.path);
    wakeup.on_playback_time();
    EXPECT_EQ(lines(), std::vector<std::string>{woken_in_tmp[0]});
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(DiskWakeup, ATrackOnAnotherFileSystemIsWokenOnItsOwn) {
    // A temporary folder on another file system than the track's.
    struct stat track_st, shm_st;
    ASSERT_EQ(::stat(track_path.c_str(), &track_st), 0);
    if (::stat("/dev/shm", &shm_st) != 0 || shm_st.st_dev == track_st.st_dev)
        GTEST_SKIP() << "no second file system to stand for the temporary folder";
    char pattern[] = "/dev/shm/disk-wakeup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string shm_folder = pattern;
    disk_wakeup wakeup = make(shm_folder);
    wakeup.on_playback_time();
    fs::remove_all(shm_folder);
    const std::vector<std::string> got = lines();
    ASSERT_FALSE(got.empty());
    // The last line names where the marker was made: the top of the track's
    // file system when it may be written there, else the track's folder.
    const std::string prefix = "Read the marker file: ";
    ASSERT_EQ(got.back().rfind(prefix, 0), 0u) << got.back();
    const std::string made = got.back().substr(prefix.size());
    struct stat folder_st;
    ASSERT_EQ(::stat(fs::path(made).parent_path().c_str(), &folder_st), 0);
    EXPECT_EQ(folder_st.st_dev, track_st.st_dev);
    EXPECT_FALSE(fs::exists(made));
}

} // namespace
