// The desktop's side of the registration, written by the associations
// updater: the desktop entry with its two actions, the MIME types of the
// registered extensions (from the shared MIME database, or a package of our
// own for those it does not know), the URL schemes, and the refreshed
// databases.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "player/shell/registration/registration_data.h"

namespace associations_updater {

// Extension (lower case, without dot) → MIME types, from every "globs2" of the
// shared MIME database folders (each folder's "mime/globs2"); patterns of the
// form "*.ext" only, compared without regard to case.
std::map<std::string, std::vector<std::string>> read_mime_globs(const std::vector<std::string>& data_folders);

struct desktop_files {
    std::string desktop_entry;
    // Empty when every extension is known.
    std::string mime_package;
    std::vector<std::string> mime_types;
};

// The files for data, with the program at program_path and the extensions
// the shared database knows.
desktop_files build_desktop_files(const shell_registration_data& data, const std::string& program_path,
                                  const std::map<std::string, std::vector<std::string>>& globs);

// Writes text to file unless it holds exactly that already (its times are
// then kept); through a temporary file and a rename. False with errno set on
// failure.
bool write_if_changed(const std::string& file, const std::string& text, bool& changed);

// Writes the desktop side under data_home and runs the database tools that
// are installed (a missing one is skipped with one line on standard error).
// False when a file could not be written.
bool write_desktop_side(const shell_registration_data& data, const std::string& program_path,
                        const std::string& data_home);

} // namespace associations_updater
