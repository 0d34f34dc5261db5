/*
 * Works out the Music folder from environment variables and the user-dirs.dirs file. The answer
 * from xdg_music_folder is judged by music_folder_from, which falls back to a Music folder under
 * home, and music_folders keeps the result for the life of the process.
 */
#include "platform/system/known_folders.h"

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Blanks went first so that slashes before them are reached: "/home/u/ " becomes "/home/u".
    // The size test keeps the root.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? trimmed(home) : std::string{};
}

std::string xdg_music_folder() {
    // What `xdg-user-dir MUSIC` prints, read as it reads it (the file is
    // sourced, then ${XDG_MUSIC_DIR:-$HOME}) without starting a shell.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const std::string config = config_home && *config_home ? config_home : home + "/.config";
    const char* from_environment = std::getenv("XDG_MUSIC_DIR");
    std::string answer = from_environment ? from_environment : "";
    std::ifstream dirs(config + "/user-dirs.dirs");
    // There is no break after a match: the last assignment wins, as when a shell sources the file.
    // Without a file or a match the environment's value stands.
    for (std::string line; std::getline(dirs, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0) continue;
        std::string value = line.substr(start + 14);
        // The file's own form is one double-quoted value; anything after it
        // (a comment, blanks) is no part of it.
        if (!value.empty() && value[0] == '"') {
            std::string unquoted;
            for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                // A backslash keeps the next character as it is, so an escaped quote does not end
                // the value.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        } else {
            value = value.substr(0, value.find_first_of(" \t#"));
        }
        // With home "/home/u", "$HOME/Musik" becomes "/home/u/Musik".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        else if (value.rfind("${HOME}", 0) == 0)
            value = home + value.substr(7);
        answer = value;
    }
    return trimmed(answer.empty() ? home : answer);
}

std::string music_folder_from(const std::string& xdg_answer, const std::string& home) {
    std::string answer = xdg_answer;
    while (answer.size() > 1 && answer.back() == '/') answer.pop_back();
    // home must come without a trailing slash, as home_folder gives it, for this comparison to
    // match; "/home/u" for both gives "/home/u/Music".
    if (!answer.empty() && answer[0] == '/' && answer != home) return answer;
    return home.empty() ? std::string{} : (home == "/" ? "/Music" : home + "/Music");
}

const std::vector<std::string>& music_folders() {
    // Built once, even when several threads ask at the same time; later changes to the file or the
    // environment are not seen.
    static const std::vector<std::string> folders = [] {
        const std::string music = music_folder_from(xdg_music_folder(), home_folder());
        return music.empty() ? std::vector<std::string>{} : std::vector<std::string>{music};
    }();
    return folders;
}

} // namespace platform
