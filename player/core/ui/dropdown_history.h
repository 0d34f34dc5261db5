// A drop-down history: the texts last used in a combo box, newest first, kept
// in one string setting with the entries separated by line feeds; and its
// context menu, which wipes the history or drops one entry. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/core/types.h"
#include "sdk/config/cfg_var.h"

namespace tlyn_core {

class dropdown_history {
public:
    dropdown_history(config_string_value& setting, std::size_t limit) : m_setting(setting), m_limit(limit) {}

    // Empty lines are skipped.
    std::vector<std::string> entries();
    // Puts the text first (line feeds become "|"): an equal entry moves
    // there; otherwise entries are dropped from the end while more than the
    // limit remain. Nothing for an empty text. True when the text was in the
    // history already.
    bool add(const std::string& text);
    void remove(const std::string& text);
    void wipe() { m_setting.set(""); }
    // Refills the combo box's list with the entries; its text stays.
    void fill(ui::HWND combo);
    // Fills the list and, when there are entries, shows the most recent one
    // in the box.
    void setup_combo(ui::HWND combo);

private:
    void store(const std::vector<std::string>& list);
    config_string_value& m_setting;
    std::size_t m_limit;
};

// Offers the history's entries as the user types in the combo box's field
// (suggested in a list and appended in place), after filling the box's list
// from the history and emptying its text. S_OK, E_FAIL (0x80004005) for a
// box without an edit field, or the auto-complete's own failure.
ui::HRESULT edit_history_attach_autocomplete(ui::HWND combo, dropdown_history& history);

// The context menu of a history's combo box for a WM_CONTEXTMENU from target
// at where (-1: from the keyboard, shown at the box's centre): "Wipe history",
// and "Remove this history item" while the box shows a text. False when
// target is neither the box nor its field (nothing is shown). The box keeps
// the text it shows.
bool dropdown_history_context_menu(dropdown_history& history, ui::HWND combo, ui::HWND target,
                                   ui::LPARAM where, ui::HWND owner);

} // namespace tlyn_core
