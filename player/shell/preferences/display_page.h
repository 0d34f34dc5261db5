// The Display page of the Preferences dialog (template 129): the
// user-interface module to start next time, what the selection viewers
// follow, and per album-art type the search patterns and default picture
// (template 254 inside a tab control). Main thread.
#pragma once

#include "sdk/preferences_page.h"

namespace tlyn_shell {

// The page service.
class display_preferences_page_service : public preferences_page_v3 {
public:
    platform::window_handle create(platform::window_handle parent) override;
    const char* get_name() override;
    GUID get_guid() override;
    GUID get_parent_guid() override { return preferences_root_guid; }
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base& out) override;
    double get_sort_priority() override { return 0.0; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell
