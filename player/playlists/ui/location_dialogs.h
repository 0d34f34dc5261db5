// The two dialogs of the file-dialog service that are the program's own
// windows: Add Location (a URL with a history) and the choice of a playlist
// format (the formats some playlist loader can write). Each runs modeless,
// owned by its setup's parent, and reports once to its notify: the text on
// OK, a cancel on Cancel, Escape or any other end of its window. Main
// thread.
#pragma once

#include <string>
#include <vector>

#include "player/core/file_dialogs/file_dialog_setup_impl.h"
#include "platform/ui/core/types.h"
#include "sdk/config/cfg_var.h"

namespace tlyn_playlists {

// A drop-down history: newest first, kept in one string setting with the
// entries separated by line feeds. Main thread.
class dropdown_history {
public:
    dropdown_history(config_string_value& setting, std::size_t limit) : m_setting(setting), m_limit(limit) {}

    std::vector<std::string> entries();
    // Puts the text first (line feeds become "|"): an equal entry moves
    // there; otherwise entries are dropped from the end while more than the
    // limit remain. Nothing for an empty text.
    void add(const std::string& text);
    void remove(const std::string& text);
    void wipe() { m_setting.set(""); }
    // Puts the entries in the combo box's list, in place of what it held.
    void fill(ui::HWND combo);
    // The box's own menu, for a context-menu request at where (screen
    // coordinates; -1 from the keyboard: the box's centre), its owner
    // window taking the menu's messages: "Wipe history" empties the history
    // and the list, "Remove this history item" (while the box holds text)
    // removes the shown text; the box keeps its text. True when the menu
    // was shown.
    bool context_menu(ui::HWND owner, ui::HWND combo, ui::LPARAM where);

private:
    void store(const std::vector<std::string>& list);
    config_string_value& m_setting;
    std::size_t m_limit;
};

// The Add Location history (limit 10).
dropdown_history& add_location_history();

// The setup of setupAddLocation: the title becomes the caption, the file
// name is the initial text; the result is the trimmed location.
class add_location_setup final : public tlyn_core::file_dialog_setup_impl {
public:
    // Throws std::runtime_error when the window cannot be made.
    void run(const tlyn::fileDialogNotify::ptr& notify) override;
};

// The setup of setupSavePlaylist: the file name is the extension to
// preselect; the result is the chosen extension in lower case.
class playlist_format_setup final : public tlyn_core::file_dialog_setup_impl {
public:
    // Throws std::runtime_error when the window cannot be made.
    void run(const tlyn::fileDialogNotify::ptr& notify) override;
};

} // namespace tlyn_playlists
