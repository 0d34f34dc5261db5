// The desktop entries that offer the player's verbs: one hidden entry per
// verb, listed in file managers' "Open With" for the player's audio and
// playlist types and for folders, each starting this program with its verb
// and the selection; and the player's own entry, whose launcher actions do
// the same.
//
// Installed for everyone under <prefix>/share/applications, where the
// prefix is the folder above the program's own (<prefix>/bin), or for the
// user under $XDG_DATA_HOME/applications.
//
// Calling thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdk/service/exceptions.h"

namespace tlyn_shell_ext {

// Marks the verb entries, for the player's shell integration to find them.
inline constexpr const char* handler_class_id = "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}";

// The entry files, in the order they are written: the two verb entries, then
// the player's entry.
inline constexpr const char* entry_play = "tamberlyne-play.desktop";
inline constexpr const char* entry_enqueue = "tamberlyne-enqueue.desktop";
inline constexpr const char* entry_player = "tamberlyne.desktop";

// A desktop file could not be written or removed; the text says which.
TLYN_DECLARE_EXCEPTION(exception_registration, tamberlyne_io::detail::exception_with_text,
                       "The desktop entries could not be registered");

// The MIME types the verb entries are offered for.
const std::vector<std::string>& verb_mime_types();

// Text of a desktop file's Exec key that runs the program with the arguments
// (quoted and escaped as desktop files require), then the field code.
std::string desktop_exec(const std::string& program, const std::vector<std::string>& arguments,
                         const char* field_code);

// (file name, text) of every entry. sender: this program's file; player:
// the player program's file. Throws exception_registration for a path that
// is not UTF-8, which a desktop file cannot hold.
std::vector<std::pair<std::string, std::string>> desktop_entries(const std::string& sender,
                                                                 const std::string& player);

// The folder of the entries: per user, or for everyone beside the program.
// data_home is $XDG_DATA_HOME, else ~/.local/share.
std::string applications_folder(bool per_user, const std::string& program_folder,
                                const std::string& data_home);

// Writes the entries into the folder, making it when needed. When a write
// fails, what was written (files and folders) is removed again and
// exception_registration is thrown.
void install_desktop_entries(const std::string& folder,
                             const std::vector<std::pair<std::string, std::string>>& entries);
// Removes the entry files from the folder; nothing else. Files already gone
// are no failure.
void uninstall_desktop_entries(const std::string& folder);

} // namespace tlyn_shell_ext
