// The Advanced page of the Preferences dialog (template 687): every
// advanced-settings entry in one tree under a text filter, checkboxes and
// radio buttons toggled in place, text values edited in a child editor,
// single entries, branches or everything reset to their defaults. Changes
// are recorded while the page is open and reach the entries on apply.
// Main thread.
#pragma once

#include "sdk/preferences_page.h"

namespace tlyn_core {

inline constexpr GUID advanced_page_guid = {
    0x56EB56AB, 0xEDFE, 0x4853, {0x90, 0xF7, 0xC6, 0xB8, 0x34, 0xFA, 0x2F, 0x6B}};

// The page service, registered by the core.
class advanced_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return advanced_page_guid; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    // Collects the entries and makes the page's window a child of parent.
    // Throws std::runtime_error when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// Opens the open Advanced page at the entry: expands and selects its item,
// scrolls it to the top and focuses the tree. A filter that hides the entry
// is cleared first. Does nothing without an open page or for an entry the
// tree does not hold.
void advconfig_page_show_entry(const GUID& entry);

// Branches the user collapsed in this run; every other branch shows
// expanded. Forget clears them (for tests).
bool advanced_page_branch_collapsed(const GUID& branch);
void advanced_page_forget_collapsed();

} // namespace tlyn_core
