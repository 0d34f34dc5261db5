// The Keyboard Shortcuts page of the Preferences dialog (template 685): the
// table of shortcuts as a list, the actions as a tree with a word filter, the
// key capture field and the global flag. Edits go to a working copy that
// Apply stores. Main thread.
#pragma once

#include "sdk/preferences_page.h"

class CListControlOwnerData;

namespace tlyn_shell {

inline constexpr GUID keyboard_preferences_page = {
    0xA4DBFA19, 0xB39D, 0x430A, {0xB8, 0x78, 0xBB, 0xD1, 0xB8, 0xBC, 0x21, 0x6C}};

class keyboard_preferences_page_service : public preferences_page_v3 {
public:
    platform::window_handle create(platform::window_handle parent) override;
    const char* get_name() override { return "Keyboard Shortcuts"; }
    GUID get_guid() override { return keyboard_preferences_page; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base&) override { return false; }
    double get_sort_priority() override { return 0.0; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// The program's registered page service.
keyboard_preferences_page_service& keyboard_page_service();

// The list of shortcuts on a page window made by the service; null for any
// other window.
CListControlOwnerData* keyboard_page_list(platform::window_handle page);

} // namespace tlyn_shell
