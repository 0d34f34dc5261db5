// The component services' address settings.
#include "player/shell/components/updates/service_settings.h"

#include "foundation/zcl/stringLite.h"
#include "sdk/config/advconfig_impl.h"

namespace tlyn_shell {

namespace {

// Registers three text settings on the general branch of the advanced settings, each empty by
// default, and hands out their current values. The three public functions differ only in which
// setting they pass to the shared reader. Nothing is cached here, so a changed setting counts from
// the next call on.
constexpr GUID guid_setting_troubleshooter = {
    0x2A7465CD, 0x7962, 0x4F33, {0x8E, 0x20, 0x7C, 0x47, 0xDF, 0xA7, 0xDB, 0x1C}};
constexpr GUID guid_setting_help_site = {
    0x68BDF5D6, 0x3DF4, 0x4F29, {0x99, 0x3A, 0x40, 0x84, 0x11, 0xEE, 0xDA, 0x47}};
constexpr GUID guid_setting_components_page = {
    0x190D5C01, 0xD3DA, 0x455F, {0x86, 0xDF, 0x9A, 0x54, 0x09, 0x61, 0x67, 0x0B}};

advconfig_string_factory g_troubleshooter("Online troubleshooter service (https)",
                                          "core.webServices.troubleshooter", guid_setting_troubleshooter,
                                          advconfig_branch_general, 0.0, "");
advconfig_string_factory g_help_site("Help site (https)", "core.webServices.helpSite", guid_setting_help_site,
                                     advconfig_branch_general, 0.0, "");
advconfig_string_factory g_components_page("More components page (https)", "core.webServices.componentsPage",
                                           guid_setting_components_page, advconfig_branch_general, 0.0, "");

// Reads the setting's state on each call and returns it as a string of its own, so the caller
// keeps nothing that belongs to the setting. A setting nobody filled in gives an empty string.
std::string value_of(advconfig_string_factory& setting) {
    zcl::stringLite value;
    setting.get_static_instance().get_state(value);
    return value.c_str();
}

} // namespace

std::string troubleshooter_service_address() {
    return value_of(g_troubleshooter);
}
std::string help_site_address() {
    return value_of(g_help_site);
}
std::string components_page_address() {
    return value_of(g_components_page);
}

} // namespace tlyn_shell
