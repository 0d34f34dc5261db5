// What a file chooser is set up with for each of the helper's dialogs: the
// mapping from the five operations' arguments onto a chooser's kind, title,
// filters, start folder and name, apart from the chooser that shows it.
//
// How the requests map:
// - the filter text "description|patterns|..." becomes one filter per pair,
//   its patterns split at ";" and trimmed; a description without patterns
//   (an odd last part) names no filter. Patterns match without regard to
//   case, as the requesters' patterns are meant ("*.flac" also takes
//   "A.FLAC"), and "*.*" means any name (a plain glob would ask for a dot);
// - the default type counts the filters from 1; 0 or a number past the last
//   chooses none, which leaves the chooser on its first filter;
// - an open dialog starts in the start folder; a save dialog starts in the
//   initial name's folder when the name is a path, else in the start folder,
//   with the name's last part in its name field, and asks before replacing
//   a file that is there;
// - the default extension completes an initial save name that has none;
// - folder dialogs choose folders, several with multi;
// - the file-aware folder dialog is a save dialog in the start folder with
//   the requester's file text as the name, so the user picks where that file
//   goes (and may change its name); the answer is the whole path.
// Texts are UTF-8. Any thread.
#pragma once

#include "platform/ui/backend/gtk/file_chooser/native_file_chooser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tam_helper {

using chooserFilter = ui::gtk::file_chooser_filter;
using chooserSettings = ui::gtk::file_chooser_settings;

// The filters of a filter text, as described above.
std::vector<chooserFilter> parseFilters(const std::string& types);

// A glob that matches what `pattern` matches, letters in either case. A
// pattern that already holds a bracket expression is left as it is.
std::string caseFreeGlob(const std::string& pattern);

// The settings of each operation of dialogBackend (dialog_backend.h), from
// its arguments. The titles given are used as they stand; an absent title of
// a file dialog is "Open" or "Save As".
chooserSettings fileChooser(const std::string& types, uint32_t defaultType,
                            const std::optional<std::string>& defaultExtension,
                            const std::optional<std::string>& title, const std::optional<std::string>& directory,
                            const std::string& fileName, bool save, bool multiple);
chooserSettings folderChooser(const std::string& title, const std::string& directory, bool multiple);
chooserSettings folderWithFileChooser(const std::string& title, const std::string& directory,
                                      const std::string& withFile);

} // namespace tam_helper
