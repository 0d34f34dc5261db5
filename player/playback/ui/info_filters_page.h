// The track info filters page of the Preferences dialog: which installed
// info filters run and in which order. Hidden while no filter is installed.
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/preferences_page.h"

namespace tlyn {

class info_filter_manager;

inline constexpr GUID info_filters_page_guid = {
    0xF9DE8EE1, 0x9A5B, 0x4BBD, {0xB4, 0x62, 0xEF, 0x7B, 0x3A, 0xA5, 0x00, 0x24}};
inline constexpr GUID info_filters_page_parent = {
    0x627C0767, 0x0793, 0x44F8, {0x80, 0x87, 0xBE, 0x49, 0x34, 0x31, 0x12, 0x82}};

// A page over the lists of filters: the order list's installed filters
// first, then the other installed ones in GUID byte order.
service_ptr_t<preferences_page_instance>
info_filters_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                         info_filter_manager& filters);

class info_filters_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override { return "Track info filters"; }
    GUID get_guid() override { return info_filters_page_guid; }
    GUID get_parent_guid() override { return info_filters_page_parent; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
    // True while no info filter is installed.
    bool is_hidden() override;
};

} // namespace tlyn
