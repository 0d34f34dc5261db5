// The Context Menu page of the Preferences dialog (template 672): every
// command and popup a context menu may show, each with a check box, and
// the description of the selected command. Apply stores the choice as the
// context menu's visibility state. Main thread.
#pragma once

#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID contextmenu_preferences_page = {
    0x856F891E, 0x3F97, 0x4DF8, {0x9C, 0xA7, 0x02, 0x9E, 0xA2, 0xE8, 0xBD, 0x65}};

class contextmenu_preferences_page_service : public preferences_page_v3 {
public:
    platform::window_handle create(platform::window_handle parent) override;
    const char* get_name() override { return "Context Menu"; }
    GUID get_guid() override { return contextmenu_preferences_page; }
    GUID get_parent_guid() override;
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base&) override { return false; }
    double get_sort_priority() override { return 0.0; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

contextmenu_preferences_page_service& contextmenu_page_service();

} // namespace tlyn_shell
