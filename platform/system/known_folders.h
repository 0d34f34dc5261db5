// The user's own folders as the desktop names them: the home folder and the
// Music folder (xdg-user-dir MUSIC, else ~/Music).
#pragma once

#include <string>
#include <vector>

namespace platform {

// $HOME without trailing blanks, line ends or "/" (the root stays "/");
// empty when unset.
std::string home_folder();

// The output of `xdg-user-dir MUSIC`, run with an argument vector (never a
// shell) and trimmed; empty when the program is missing or fails.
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
