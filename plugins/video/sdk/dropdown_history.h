// The history of a text box with a drop-down: the texts typed into it,
// newest first, kept in one string setting with a line feed between items.
// This half keeps the list; the combo-box half (filling a box, its context
// menu) is in sdk/ui/dropdown_history_box.h. Main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/cfgex_legacy.h"

class cfg_dropdown_history {
public:
    cfg_dropdown_history(const GUID& guid, size_t max_items)
        : m_setting(guid, std::string()), m_max(max_items) {}

    // The items, newest first.
    std::vector<std::string> items() const;
    // Puts text first (an equal item moves there), line feeds written as
    // "|", keeps at most the maximum and saves; nothing for an empty text.
    // True when the text was already there.
    bool add_item(const std::string& text);
    // Removes the item equal to text and saves; true when there was one.
    bool remove_item(const std::string& text);
    void wipe() { m_setting.set(std::string()); }
    // The box's context menu: 1 "Wipe history", and 2 "Remove this history
    // item" while the box holds text.
    static std::vector<std::pair<int, std::string>> context_menu(const std::string& box_text);
    // Runs a command of that menu: 1 wipes (the box keeps its text), 2
    // removes the item equal to the box's text; true when it acted.
    bool context_command(int command, const std::string& box_text);
    size_t max_items() const { return m_max; }
    cfg_var_legacy::cfg_string& setting() { return m_setting; }

private:
    void store(const std::vector<std::string>& items);

    cfg_var_legacy::cfg_string m_setting;
    const size_t m_max;
};
