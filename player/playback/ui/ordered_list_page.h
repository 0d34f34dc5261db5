// A preferences page that orders a list of installed services and switches
// single ones off (template 280): a row per GUID with a checkbox and a
// Configure cell, moved with Ctrl+Shift+Up and Down or the context menu,
// written back on apply. The Decoding page and the track info filters page
// are this page over their own lists. Main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/ui/core/types.h"
#include "sdk/preferences_page.h"

namespace tlyn {

// What a row shows for its GUID.
struct ordered_list_row {
    std::string name;
    // The service's own preferences page; null when it has none.
    GUID page{};
    // Whether the Configure cell shows at all (greyed otherwise).
    bool configure_shown = true;
};

// Where the page's lists come from and go to.
class ordered_list_source {
public:
    virtual ~ordered_list_source() = default;
    // The rows in display order and the GUIDs whose checkbox is clear.
    virtual void load(std::vector<GUID>& order, std::set<GUID, zcl::guid_less>& disabled) = 0;
    virtual ordered_list_row describe(const GUID& guid) = 0;
    // Replaces both stored lists. May throw; the host reports it.
    virtual void apply(const std::vector<GUID>& order, const std::vector<GUID>& disabled) = 0;
};

// How the two pages differ.
struct ordered_list_kind {
    // Always in the page's state.
    uint32_t base_state = 0;
    // Added to the state by every edit, until apply.
    uint32_t change_bits = preferences_state::changed;
    // Reset turns every row on (else reset does nothing).
    bool reset_enables_all = false;
    // The disabled list is written in GUID byte order (else in row order).
    bool disabled_sorted = false;
    // What an accessibility client hears the list called.
    const char* accessible_name = "";
};

// The page's window is a child of parent. Throws std::runtime_error when the
// window cannot be made.
service_ptr_t<preferences_page_instance>
ordered_list_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                         std::unique_ptr<ordered_list_source> source, const ordered_list_kind& kind);

// Asks the user interface, on a later turn of the main loop, to show the
// preferences page; nothing for the null GUID.
void ordered_list_open_page(const GUID& page);

} // namespace tlyn
