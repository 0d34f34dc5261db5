// The user's own folders as the desktop names them: the home folder and the
// Music folder (what xdg-user-dir MUSIC answers, else ~/Music).
#pragma once

#include <string>
#include <vector>

namespace platform {

// $HOME without trailing blanks, line ends or "/" (the root stays "/");
// empty when unset.
std::string home_folder();

// What `xdg-user-dir MUSIC` would print, trimmed: XDG_MUSIC_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs; "$HOME"
// at its start stands for the home folder), else that variable from the
// environment, else $HOME. Read from the file, never by starting a program:
// the library's start asks for it before the first window.
std::string xdg_music_folder();

// The Music folder from xdg-user-dir's answer and the home folder: the
// answer when it is an absolute path other than the home folder itself
// (xdg-user-dir answers the home folder when no Music folder is set up),
// else home + "/Music"; empty when neither is known.
std::string music_folder_from(const std::string& xdg_answer, const std::string& home);

// music_folder_from(xdg_music_folder(), home_folder()), as a list. Absolute,
// without a trailing "/". Asked once per process; any thread.
const std::vector<std::string>& music_folders();

} // namespace platform
