// The Available updates dialog (template 258): the offers of an update
// check with their details; the user ticks offers to apply, skips versions
// for good, and OK stages the ticked packages (and the ticked removals of
// obsolete components) through the page. Modeless, owned by the page; the
// page is busy while it is open. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "player/shell/components/updates/component_updates.h"

class CListControlOwnerData;
class config_blob_value;

namespace tlyn_shell {

class components_page;

// "cfg_update_dialog_size": client width and height and the DPI they were
// stored at, four signed 32-bit little-endian numbers.
inline constexpr GUID guid_cfg_update_dialog_size = {
    0x56210F6F, 0x8315, 0x48BF, {0x82, 0x36, 0x9F, 0x60, 0xBD, 0x16, 0xEA, 0x29}};

// "<a>" + name without "<a>"/"</a>" and with "&" made literal + "</a>".
std::string update_link_text(const std::string& display_name);
// Notes split at line feeds (a CR before one dropped), "* " after the
// leading blanks becoming a bullet, joined with "\r\n".
std::string update_notes_text(const std::string& notes);

class component_updates_dialog {
public:
    struct row_state {
        std::size_t entry = 0;
        bool checked = false;
        bool skipped = false;
    };

    component_updates_dialog();
    ~component_updates_dialog();
    component_updates_dialog(const component_updates_dialog&) = delete;
    component_updates_dialog& operator=(const component_updates_dialog&) = delete;

    // Takes the offers; each with a package starts ticked.
    void set_entries(std::vector<component_update_entry> entries);
    // Drops the offers (and closes the window, when open, without staging).
    void reset();
    // Creates and shows the window, owned by the page's window.
    void create(components_page& page);

    ui::HWND window() const { return m_window; }
    const std::vector<component_update_entry>& entries() const { return m_entries; }
    const std::vector<row_state>& rows() const { return m_rows; }
    CListControlOwnerData* list();

    class impl;

private:
    impl* m_impl;
    ui::HWND m_window = nullptr;
    std::vector<component_update_entry> m_entries;
    std::vector<row_state> m_rows;
    friend class impl;
};

// The remembered size's variable, for tests.
config_blob_value& cfg_update_dialog_size();

// The offers' list of an updates dialog's window; null for any other. For
// tests and the demonstration.
CListControlOwnerData* updates_dialog_list(ui::HWND dialog);

} // namespace tlyn_shell
