// The Saved passwords page of the Preferences dialog (template 714): the
// saved network credentials as rows of server, user name and password, the
// password hidden until the user asks to see it; forgetting an entry deletes
// it from the configuration store at once, and Add opens the network
// location prompt. Nothing waits for apply. Main thread.
#pragma once

#include "sdk/preferences_page.h"

class CListControlOwnerData;

namespace tlyn_filesystems {

inline constexpr GUID credentials_page_guid = {
    0x58724BEF, 0x0596, 0x41E8, {0xB4, 0x36, 0xEC, 0xDC, 0x0F, 0x4B, 0x23, 0xDA}};
inline constexpr GUID credentials_page_parent_guid = {
    0x8FE09CEB, 0x8EF3, 0x4E30, {0xA5, 0xD8, 0x12, 0xEC, 0x55, 0xB3, 0x7A, 0x8D}};

class credentials_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override { return "Saved passwords"; }
    GUID get_guid() override { return credentials_page_guid; }
    GUID get_parent_guid() override { return credentials_page_parent_guid; }
    // Throws std::runtime_error when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// The list of an open page's window; null for any other window.
CListControlOwnerData* credentials_page_list(platform::window_handle page);

} // namespace tlyn_filesystems
