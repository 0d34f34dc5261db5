#include "platform/system/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(MusicFolder, TheHomeFolderItselfIsNeverTheMusicFolder) {
    struct musicCase {
        const char* answer;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/home/u/Songs", "/home/u", "/home/u/Songs"},
        {"/home/u/Songs/", "/home/u", "/home/u/Songs"},
        {"/home/u", "/home/u", "/home/u/Music"},  // no Music folder set up
        {"/home/u/", "/home/u", "/home/u/Music"},
        {"", "/home/u", "/home/u/Music"},         // the program is missing
        {"Music", "/home/u", "/home/u/Music"},    // not absolute
        {"", "", ""},
        {"/", "/", "/Music"},
    };
    for (const musicCase& c : cases)
        EXPECT_EQ(platform::music_folder_from(c.answer, c.home), c.expected) << c.answer << " | " << c.home;
}

// xdg-user-dir answers the home folder when nothing names a Music folder:
// that answer must not make the whole home folder the library.
TEST(MusicFolder, AnUnconfiguredDesktopGivesHomeSlashMusic) {
    char pattern[] = "/tmp/tam-music-XXXXXX";
    const std::string home = mkdtemp(pattern);
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string config = saved_config ? saved_config : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const std::string answer = platform::xdg_music_folder();
    EXPECT_EQ(platform::music_folder_from(answer, platform::home_folder()), home + "/Music") << answer;
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_config)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
}

// The desktop's own file names the folder as xdg-user-dir reads it: the last
// assignment wins, "$HOME" stands for the home folder, quotes and escapes
// are the file's, other folders' lines and comments are skipped.
TEST(MusicFolder, TheUserDirsFileNamesTheFolderAsXdgUserDirReadsIt) {
    char pattern[] = "/tmp/tam-music-XXXXXX";
    const std::string home = mkdtemp(pattern);
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string config = saved_config ? saved_config : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/conf").c_str(), 1);
    std::filesystem::create_directories(home + "/conf");
    struct fileCase {
        const char* text;
        std::string expected;
    } cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home + "/Tunes"},
        {"# XDG_MUSIC_DIR=\"/nope\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/Old\"\n  XDG_MUSIC_DIR=\"$HOME/My \\\"Songs\\\"\"\n", home + "/My \"Songs\""},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", home},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home},
        {"", home},
    };
    for (const fileCase& c : cases) {
        std::ofstream(home + "/conf/user-dirs.dirs") << c.text;
        EXPECT_EQ(platform::xdg_music_folder(), c.expected) << c.text;
    }
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_config)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
}

} // namespace
