// The main-menu commands that act on the program's configuration:
// Preferences, Reset configuration, Save configuration and Browse profile
// folder. (Restart and Exit stand beside start-up.)
//
// Main thread.
#pragma once

#include <string>

#include "foundation/zcl/guid.h"
#include "sdk/service/service.h"

namespace tlyn_core {

inline constexpr GUID guid_command_preferences = {
    0x11213A01, 0x9F36, 0x4E69, {0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A}};
inline constexpr GUID guid_command_reset_configuration = {
    0x1073AB1D, 0x38ED, 0x4957, {0x8B, 0x06, 0x38, 0xBC, 0x87, 0x8C, 0x1F, 0x40}};
inline constexpr GUID guid_command_save_configuration = {
    0xE910ACC6, 0xA81A, 0x4A20, {0x9F, 0x62, 0x19, 0x01, 0x5B, 0xCD, 0x10, 0x13}};
inline constexpr GUID guid_command_browse_profile = {
    0x911129E0, 0xFD31, 0x4792, {0x8C, 0xEB, 0x3E, 0x93, 0x50, 0x1E, 0x2F, 0x43}};
// The group the four commands sit in.
inline constexpr GUID guid_group_configuration = {
    0x2DA055D4, 0x0257, 0x40B2, {0x82, 0x81, 0x79, 0x67, 0x86, 0x6B, 0x48, 0x5C}};

// Reset configuration: in the legacy portable layout only explains how to
// reset; otherwise asks, and on Yes restarts into a hard reset that keeps the
// components, or removes them too when the box was checked.
void reset_configuration_command();

// Opens a folder in the desktop's file manager through xdg-open, without
// waiting for it. False with a console line when xdg-open cannot be started.
bool open_folder_in_shell(const std::string& path);

} // namespace tlyn_core
