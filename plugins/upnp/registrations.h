// What tam_out_upnp registers with the player beyond its output type: the
// component's name and version and the check of its file name.
#pragma once

#include "sdk/service/component.h"

namespace tlyn::UPnP {

inline constexpr const char* componentName = "ZEvO Ruvoz";
inline constexpr const char* componentVersion = "2.25.10";
inline constexpr const char* expectedFileName = "tam_out_upnp.so";

class upnp_componentversion : public componentversion {
public:
    // The file name the player gave the module at load.
    void get_file_name(zcl::string_base& out) override;
    void get_component_name(zcl::string_base& out) override { out.set_bounded(componentName); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(componentVersion); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(""); }
};

// The file-name part of the module's path (after the last '/', '\', ':' or
// '|') must be expectedFileName, letter case included; otherwise a crash-log
// event names both and the installation counts as wrong.
class upnp_installation_validator : public component_installation_validator {
public:
    bool is_installed_correctly() override;
};

} // namespace tlyn::UPnP
