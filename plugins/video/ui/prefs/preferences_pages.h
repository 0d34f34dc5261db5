// The plug-in's two pages in the player's preferences tree: its main page
// under Tools and "Video" beneath it. Each instance is a tabbed frame.
// Main thread.
#pragma once

#include "sdk/preferences_page.h"

namespace options {

inline constexpr GUID kPreferencesPageGuid = {
    0xEC1C0FB5, 0x3AB3, 0x458C, {0x82, 0x85, 0x3F, 0xB9, 0x10, 0x96, 0xC6, 0x92}};
inline constexpr GUID kVideoPreferencesPageGuid = {
    0xEE34C9CA, 0x4FBA, 0x4C3E, {0xA1, 0xF7, 0x54, 0x55, 0x8E, 0xF5, 0xEE, 0xD7}};
// The player's Tools branch.
inline constexpr GUID kToolsBranchGuid = {
    0x627C0767, 0x0793, 0x44F8, {0x80, 0x87, 0xBE, 0x49, 0x34, 0x31, 0x12, 0x82}};

class PreferencesPage : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return kPreferencesPageGuid; }
    GUID get_parent_guid() override { return kToolsBranchGuid; }
    bool get_help_url(zcl::string_base& out) override;
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

class VideoPreferencesPage : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return kVideoPreferencesPageGuid; }
    GUID get_parent_guid() override { return kPreferencesPageGuid; }
    bool get_help_url(zcl::string_base& out) override;
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace options
