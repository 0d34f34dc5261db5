// The Network page of the Preferences dialog (template 116): the proxy mode
// and address of the network layer, and whether radio streams are asked for
// their titles. The page keeps no copy of the settings: its state is read
// from the controls each time. Main thread.
#pragma once

#include <string>

#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID network_page_guid = {
    0x8FE09CEB, 0x8EF3, 0x4E30, {0xA5, 0xD8, 0x12, 0xEC, 0x55, 0xB3, 0x7A, 0x8D}};

// A proxy address with its password (between the colon after the user name
// and the last at sign) shown as a row of asterisks; others unchanged.
std::string proxy_address_masked(const std::string& address);
// The address as typed, with an unchanged row of asterisks standing for
// password.
std::string proxy_address_unmasked(const std::string& shown, const std::string& password);
// The password part of an address; empty when it has none.
std::string proxy_address_password(const std::string& address);

class network_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return network_page_guid; }
    GUID get_parent_guid() override { return preferences_root_guid; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell
