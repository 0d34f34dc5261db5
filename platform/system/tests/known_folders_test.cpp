#include "platform/system/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// A home folder of its own in /tmp, with HOME and XDG_CONFIG_HOME (CONFIG
// below it) pointed there; both come back and the folder goes with the object.
class own_home {
public:
    explicit own_home(const std::string& config) {
        char pattern[] = "/tmp/tam-music-XXXXXX";
        path = mkdtemp(pattern);
        if (const char* h = std::getenv("HOME")) saved_home_ = h;
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) saved_config_ = c;
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/" + config).c_str(), 1);
    }
    ~own_home() {
        setenv("HOME", saved_home_.c_str(), 1);
        if (saved_config_)
            setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(path);
    }
    std::string path;

private:
    std::string saved_home_;
    std::optional<std::string> saved_config_;
};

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
    own_home home(".config");
    const std::string answer = platform::xdg_music_folder();
    EXPECT_EQ(platform::music_folder_from(answer, platform::home_folder()), home.path + "/Music") << answer;
}

// The desktop's own file names the folder as xdg-user-dir reads it: the last
// assignment wins, "$HOME" stands for the home folder, quotes and escapes
// are the file's, other folders' lines and comments are skipped.
TEST(MusicFolder, TheUserDirsFileNamesTheFolderAsXdgUserDirReadsIt) {
    own_home own("conf");
    const std::string& home = own.path;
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
}

} // namespace
