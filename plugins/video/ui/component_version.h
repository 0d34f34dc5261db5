// How the plug-in describes itself to the player: its component record
// (file name, display name, version, about text) and the installation
// check that the player asks at start-up.
#pragma once

#include <string>

#include "sdk/service/component.h"

namespace plugin_update {

inline constexpr const char* kFileName = "tam_deridod";
// The file the plug-in must be loaded from.
inline constexpr const char* kInstalledFileName = "tam_deridod.so";

// The about text, built anew with the linked libraries' run-time versions.
std::string AboutText();
// Whether the file-name part of path (after the last "/", "\", ":" or "|")
// is exactly the installed file name.
bool IsInstalledFileName(const std::string& path);
// The plug-in's own file, as the dynamic loader knows it.
std::string OwnModulePath();

class ComponentVersion : public componentversion {
public:
    void get_file_name(zcl::string_base& out) override;
    void get_component_name(zcl::string_base& out) override;
    void get_component_version(zcl::string_base& out) override;
    void get_about_message(zcl::string_base& out) override;
};

class component_installation_validator_filename : public component_installation_validator {
public:
    bool is_installed_correctly() override { return IsInstalledFileName(OwnModulePath()); }
};

} // namespace plugin_update
